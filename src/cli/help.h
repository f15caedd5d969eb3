#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace tarnwick::cli {

// The subcommands help lists under cmd, in the order it lists them.
std::vector<const Command*> ListedCommands(const Command& cmd);

// The usage block shown in full help and, alone, after a command-line error.
std::string UsageText(const Command& cmd);

// The description followed by the usage block.
std::string HelpText(const Command& cmd);

}  // namespace tarnwick::cli
