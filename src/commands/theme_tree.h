#pragma once
// The theme's files on disk, as every theme command sees them: the two
// folders a theme is made of, a theme directory read and laid over the
// frontend files, the frontend's folders copied out, and the removal of what
// a run made for itself.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "core/error.h"
#include "platform/console.h"
#include "platform/fs.h"

namespace tarnwick::commands {

// The only folders of a theme: what the run puts back into the frontend jar.
inline constexpr std::string_view kThemeFolders[] = {"public", "templates"};

// The one file a theme directory may hold beside them: the theme's base, the
// release its files were taken from (theme_base.h).
inline constexpr std::string_view kThemeBaseFile = "theme-base.json";

// A path in a message, between single quotes, as the system calls' failures
// name it.
std::string QuotedPath(const std::string& path);

// What is at a path the operator named, links followed. A failed query is
// "stat('<path>'): <system text>"; with missingFails, so is a path where
// nothing is, in the system's words for it.
Result<PathKind> StatNamedPath(const std::string& path, bool missingFails);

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
// top (the base file aside, which is the theme base's to read)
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

// Copies one file of the theme (a path relative to it) over the frontend
// directory, keeping its modification time, with the folders on its way.
Result<void> CopyThemeFile(const std::string& themeDir, const std::string& frontendDir, const std::string& file);

// Copies the public and templates folders of the unpacked frontend into
// outDir, each file dated by its entry's record. Returns how many files were
// written, or nothing when the frontend has neither folder.
Result<std::optional<int>> CopyThemeFolders(const std::string& frontendDir, const archive::MetadataMap& metadata,
                                            const std::string& outDir);

// Removes each directory with all it holds; one that cannot be removed is
// named in a failure line, "The <what> could not be removed: <error>", and
// the others are removed all the same. The run goes on either way: what it
// was for is done.
void RemoveReporting(std::span<const std::string> dirs, std::string_view what, Console& console);

}  // namespace tarnwick::commands
