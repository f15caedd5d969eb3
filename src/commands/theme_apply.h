#pragma once
// `theme update --apply`: the run with a kept theme directory copied over the
// frontend files in place of the operator's edits.

#include <string>
#include <vector>

#include "core/error.h"
#include "platform/console.h"

namespace tarnwick::commands {

// What a theme directory holds below its public and templates folders, as
// paths relative to it with forward slashes, each directory before what it
// holds; and how many hidden files and folders (names beginning with '.')
// were left out, a folder counting once with all it holds.
struct ThemeTree {
  std::vector<std::string> directories;
  std::vector<std::string> files;
  int hidden = 0;
};

// Reads the theme directory and refuses it when it is missing or no
// directory, holds neither public nor templates, holds anything else at its
// top, or holds anything but directories and regular files below them.
// Hidden files and folders below public and templates (.DS_Store, .svn) are
// left out, whatever they are, and never looked into.
Result<ThemeTree> ReadThemeDir(const std::string& themeDir);

struct OverlayCounts {
  int replaced = 0;
  int added = 0;
};

// Copies every file of the tree over the frontend directory, keeping their
// modification times; files there that the theme does not hold stay.
Result<OverlayCounts> OverlayTheme(const ThemeTree& tree, const std::string& themeDir, const std::string& frontendDir);

// Checks the theme directory before anything is unpacked, then runs the theme
// update with it in place of the prompt. On success the working directories
// are removed; after a failure they are kept and named. Returns the exit
// status.
int RunThemeApply(const std::string& archivePath, const std::string& themeDir, Console& console);

}  // namespace tarnwick::commands
