#pragma once

#include <string>

#include "cli/command.h"

namespace tarnwick::commands {

namespace theme_flags {
extern std::string jarPath;
}  // namespace theme_flags

// Registers `theme update` with its flag and attaches both to the root.
void InitUpdateTheme(cli::Command& root);

}  // namespace tarnwick::commands
