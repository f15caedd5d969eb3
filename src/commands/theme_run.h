#pragma once
// The theme update run, callable in-process so that tests drive it with a
// capturing console.

#include <string>

#include "platform/console.h"

namespace tarnwick::commands {

// Runs the whole job on the distribution archive at archivePath and returns
// the exit status: 0 when it finished, 1 at the first failure, after one
// failure line.
int RunThemeUpdate(const std::string& archivePath, Console& console);

}  // namespace tarnwick::commands
