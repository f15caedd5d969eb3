#pragma once
// `theme export`: the frontend files of a distribution written into a
// directory of their own, to be kept and applied to later releases.

#include <string>

#include "platform/console.h"

namespace tarnwick::commands {

// Writes the public and templates folders of the distribution's frontend jar
// into toDir, which must not exist or be empty, each file with the time its
// entry records. Unpacks into one temporary directory that is removed
// whatever the outcome, and puts the export together in a folder beside toDir
// that is renamed into place only when complete: after a failure toDir is as
// it was. Returns the exit status.
int RunThemeExport(const std::string& archivePath, const std::string& toDir, Console& console);

}  // namespace tarnwick::commands
