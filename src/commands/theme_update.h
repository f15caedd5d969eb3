#pragma once

#include <string>

#include "cli/command.h"

namespace tarnwick::commands {

namespace theme_flags {
extern std::string jarPath;
// `theme update --apply`: the theme directory to apply instead of the prompt.
extern std::string applyDir;
// `theme export --jar-path` and `--to`.
extern std::string exportJarPath;
extern std::string exportTo;
}  // namespace theme_flags

// Registers `theme update` with its flags and `theme export`, and attaches
// them to `theme` and `theme` to the root.
void InitUpdateTheme(cli::Command& root);

}  // namespace tarnwick::commands
