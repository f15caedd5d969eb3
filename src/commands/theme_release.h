#pragma once
// The frontend files of a release as the theme commands compare them: the
// distribution unpacked into a working directory of its own, their digests
// taken, and the directory removed again, so that a look at a release leaves
// nothing behind.

#include <string>

#include "commands/theme_base.h"
#include "platform/console.h"

namespace tarnwick::commands {

struct ReleaseFrontend {
  std::string distribution;  // the archive's file name
  std::string frontend;      // the frontend jar's file name
  FileDigests files;
};

// Checks the archive, unpacks it and digests its public and templates files.
// A failure is the run's whole failure line; a working directory that cannot
// be removed is named on the console, and the result stands.
std::expected<ReleaseFrontend, std::string> ReadReleaseFrontend(const std::string& archivePath, Console& console);

// The path's last element, trailing separators aside.
std::string FileNameOf(const std::string& path);

}  // namespace tarnwick::commands
