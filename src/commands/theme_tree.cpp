#include "commands/theme_tree.h"

#include <algorithm>

#include "core/file_mode.h"
#include "core/text.h"
#include "platform/file_time.h"
#include "platform/file_tree.h"
#include "platform/fs.h"

namespace tarnwick::commands {
namespace {

bool IsDir(const FileInfo& info) { return (info.mode & kModeTypeMask) == kModeDir; }
bool IsRegular(const FileInfo& info) { return (info.mode & kModeTypeMask) == kModeRegular; }

// The theme directory itself may be reached through a link, like any path
// the operator names.
Result<void> CheckIsDirectory(const std::string& path) {
  auto kind = StatNamedPath(path, true);
  if (!kind) return std::unexpected(kind.error());
  if (*kind != PathKind::Directory) return Fail(QuotedPath(path) + " is not a directory");
  return {};
}

}  // namespace

std::string QuotedPath(const std::string& path) { return "'" + Shown(path) + "'"; }

Result<PathKind> StatNamedPath(const std::string& path, bool missingFails) {
  auto kind = StatFollowing(path);
  if (!kind) return Fail("stat(" + QuotedPath(path) + "): " + kind.error().message);
  if (missingFails && *kind == PathKind::Missing) return Fail("stat(" + QuotedPath(path) + "): " + MissingPathText());
  return kind;
}

Result<ThemeTree> ReadThemeDir(const std::string& themeDir) {
  if (auto dir = CheckIsDirectory(themeDir); !dir) return std::unexpected(dir.error());
  auto names = ListDirectory(themeDir);
  if (!names) return std::unexpected(names.error());
  std::erase(*names, std::string(kThemeBaseFile));
  std::ranges::sort(*names);
  // Names are compared byte for byte, so "Public" is refused on every system,
  // also where the file system would take it for "public".
  for (const std::string& name : *names) {
    if (std::ranges::find(kThemeFolders, name) == std::end(kThemeFolders))
      return Fail(QuotedPath(JoinPath(themeDir, name)) +
                  " is neither public nor templates, the only folders a theme directory may hold");
  }
  if (names->empty()) return Fail(QuotedPath(themeDir) + " holds neither public nor templates");

  ThemeTree tree;
  for (const std::string& folder : *names) {
    const std::string top = JoinPath(themeDir, folder);
    auto info = LinkStat(top);
    if (!info) return std::unexpected(info.error());
    if (!IsDir(*info))
      return Fail(QuotedPath(top) + " " + (IsRegular(*info) ? "is not a directory" : NotRegularText(info->mode)));
    tree.directories.push_back(folder);
    // Editors, file managers and version control leave hidden files among
    // the theme's (.DS_Store, .svn); they are not meant for the server.
    auto entries = WalkTree(top, [&tree](std::string_view name) {
      if (!name.starts_with('.')) return true;
      ++tree.hidden;
      return false;
    });
    if (!entries) return std::unexpected(entries.error());
    for (const TreeEntry& entry : *entries) {
      std::string relative = folder + "/" + entry.relative;
      if (IsDir(entry.info))
        tree.directories.push_back(std::move(relative));
      else if (IsRegular(entry.info))
        tree.files.push_back(std::move(relative));
      else
        return Fail(QuotedPath(JoinPath(themeDir, relative)) + " " + NotRegularText(entry.info.mode));
    }
  }
  return tree;
}

Result<OverlayCounts> OverlayTheme(const ThemeTree& tree, const std::string& themeDir, const std::string& frontendDir) {
  for (const std::string& dir : tree.directories) {
    if (auto made = MakeDirectories(JoinPath(frontendDir, dir), 0755); !made) return std::unexpected(made.error());
  }
  OverlayCounts counts;
  for (const std::string& file : tree.files) {
    const bool present = static_cast<bool>(LinkStat(JoinPath(frontendDir, file)));
    if (auto copied = CopyThemeFile(themeDir, frontendDir, file); !copied) return std::unexpected(copied.error());
    ++(present ? counts.replaced : counts.added);
  }
  return counts;
}

Result<void> CopyThemeFile(const std::string& themeDir, const std::string& frontendDir, const std::string& file) {
  const std::string from = JoinPath(themeDir, file);
  const std::string to = JoinPath(frontendDir, file);
  if (const std::size_t slash = file.rfind('/'); slash != std::string::npos) {
    if (auto made = MakeDirectories(JoinPath(frontendDir, file.substr(0, slash)), 0755); !made)
      return std::unexpected(made.error());
  }
  auto source = LinkStat(from);
  if (!source) return std::unexpected(source.error());
  if (auto copied = CopyFileContents(from, to, 0644); !copied) return std::unexpected(copied.error());
  // The jar tool dates each entry by its file, so the theme's own times
  // reach the jar.
  return SetModifiedTime(to, source->mtimeSeconds, source->mtimeNanos);
}

Result<std::optional<int>> CopyThemeFolders(const std::string& frontendDir, const archive::MetadataMap& metadata,
                                            const std::string& outDir) {
  int files = 0;
  bool anyFolder = false;
  for (std::string_view folderName : kThemeFolders) {
    const std::string folder(folderName);
    const std::string from = JoinPath(frontendDir, folder);
    auto top = LinkStat(from);
    if (!top || !IsDir(*top)) continue;
    anyFolder = true;
    if (auto made = MakeDirectories(JoinPath(outDir, folder), 0755); !made) return std::unexpected(made.error());
    auto entries = WalkTree(from);
    if (!entries) return std::unexpected(entries.error());
    for (const TreeEntry& entry : *entries) {
      const std::string relative = folder + "/" + entry.relative;
      const std::string to = JoinPath(outDir, relative);
      if (IsDir(entry.info)) {
        if (auto made = MakeDirectories(to, 0755); !made) return std::unexpected(made.error());
        continue;
      }
      if (auto copied = CopyFileContents(JoinPath(frontendDir, relative), to, 0644); !copied)
        return std::unexpected(copied.error());
      // Extraction dated the file now; the entry knows when it was made.
      auto record = metadata.find(relative);
      if (record != metadata.end()) {
        if (auto dated = SetModifiedTime(to, record->second.Modified, 0); !dated) return std::unexpected(dated.error());
      }
      ++files;
    }
  }
  if (!anyFolder) return std::nullopt;
  return files;
}

void RemoveReporting(std::span<const std::string> dirs, std::string_view what, Console& console) {
  for (const std::string& dir : dirs) {
    if (auto removed = RemoveTree(dir); !removed)
      console.ReportFailure("The " + std::string(what) + " could not be removed: " + removed.error().message);
  }
}

}  // namespace tarnwick::commands
