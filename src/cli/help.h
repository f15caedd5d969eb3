#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "core/text.h"

namespace tarnwick::cli {

// The subcommands help lists under cmd, in the order it lists them.
std::vector<const Command*> ListedCommands(const Command& cmd);

// The usage block shown in full help and, alone, after a command-line error.
SafeText UsageText(const Command& cmd);

// The description followed by the usage block.
SafeText HelpText(const Command& cmd);

}  // namespace tarnwick::cli
