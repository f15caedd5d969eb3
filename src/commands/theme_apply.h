#pragma once
// `theme update --apply`: the run with a kept theme directory copied over the
// frontend files in place of the operator's edits.

#include <string>

#include "platform/console.h"

namespace tarnwick::commands {

// Checks the theme directory before anything is unpacked, then runs the theme
// update with it in place of the prompt. On success the working directories
// are removed; after a failure they are kept and named. Returns the exit
// status.
int RunThemeApply(const std::string& archivePath, const std::string& themeDir, Console& console);

}  // namespace tarnwick::commands
