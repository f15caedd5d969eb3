#include "commands/theme_apply.h"

#include <algorithm>
#include <string_view>

#include "commands/theme_run.h"
#include "core/file_mode.h"
#include "core/text.h"
#include "core/u8path.h"
#include "platform/file_time.h"
#include "platform/file_tree.h"

namespace tarnwick::commands {
namespace {

// The only folders of a theme: what the run puts back into the frontend jar.
constexpr std::string_view kThemeFolders[] = {"public", "templates"};

std::string Quoted(const std::string& path) { return "'" + Shown(path) + "'"; }

bool IsDir(const FileInfo& info) { return (info.mode & kModeTypeMask) == kModeDir; }
bool IsRegular(const FileInfo& info) { return (info.mode & kModeTypeMask) == kModeRegular; }

// The theme directory itself may be reached through a link, like any path
// the operator names.
Result<void> CheckIsDirectory(const std::string& path) {
  auto kind = StatFollowing(path);
  if (!kind) return Fail("stat(" + Quoted(path) + "): " + kind.error().message);
  if (*kind == PathKind::Missing) return Fail("stat(" + Quoted(path) + "): " + MissingPathText());
  if (*kind != PathKind::Directory) return Fail(Quoted(path) + " is not a directory");
  return {};
}

// Removes or names the working directories once the run is over.
class ApplyTheme final : public FrontendEdit {
 public:
  ApplyTheme(const std::string& themeDir, ThemeTree tree) : themeDir_(themeDir), tree_(std::move(tree)) {}

  Result<void> Edit(const std::string& frontendDir, Console& console) override {
    auto counts = OverlayTheme(tree_, themeDir_, frontendDir);
    if (!counts) return Fail("Error applying the theme: " + counts.error().message);
    SafeText line = "✓ Theme applied to the frontend files: " + SafeText::Number(counts->replaced) + " replaced, " +
                    SafeText::Number(counts->added) + " added";
    if (tree_.hidden > 0) line += ", " + SafeText::Number(tree_.hidden) + " hidden left out";
    console.Out(line + ".\n");
    return {};
  }

  void Finish(bool succeeded, std::span<const std::string> workDirs, Console& console) override {
    // After a failure nothing is undone, and the run has named what it kept.
    if (!succeeded) return;
    // The output holds everything of them that the operator asked for.
    for (const std::string& dir : workDirs) {
      if (auto removed = RemoveTree(dir); !removed)
        console.Out("The working directory could not be removed: " + SafeText::ShownWhole(removed.error().message) +
                    "\n");
    }
  }

 private:
  std::string themeDir_;
  ThemeTree tree_;
};

}  // namespace

Result<ThemeTree> ReadThemeDir(const std::string& themeDir) {
  if (auto dir = CheckIsDirectory(themeDir); !dir) return std::unexpected(dir.error());
  auto names = ListDirectory(themeDir);
  if (!names) return std::unexpected(names.error());
  std::ranges::sort(*names);
  // Names are compared byte for byte, so "Public" is refused on every system,
  // also where the file system would take it for "public".
  for (const std::string& name : *names) {
    if (std::ranges::find(kThemeFolders, name) == std::end(kThemeFolders))
      return Fail(Quoted(JoinPath(themeDir, name)) +
                  " is neither public nor templates, the only folders a theme directory may hold");
  }
  if (names->empty()) return Fail(Quoted(themeDir) + " holds neither public nor templates");

  ThemeTree tree;
  for (const std::string& folder : *names) {
    const std::string top = JoinPath(themeDir, folder);
    auto info = LinkStat(top);
    if (!info) return std::unexpected(info.error());
    if (!IsDir(*info))
      return Fail(Quoted(top) + " " +
                  ((info->mode & kModeTypeMask) == kModeRegular ? "is not a directory" : NotRegularText(info->mode)));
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
        return Fail(Quoted(JoinPath(themeDir, relative)) + " " + NotRegularText(entry.info.mode));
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
    const std::string from = JoinPath(themeDir, file);
    const std::string to = JoinPath(frontendDir, file);
    auto source = LinkStat(from);
    if (!source) return std::unexpected(source.error());
    const bool present = static_cast<bool>(LinkStat(to));
    if (auto copied = CopyFileContents(from, to, 0644); !copied) return std::unexpected(copied.error());
    // The jar tool dates each entry by its file, so the theme's own times
    // reach the jar.
    if (auto dated = SetModifiedTime(to, source->mtimeSeconds, source->mtimeNanos); !dated)
      return std::unexpected(dated.error());
    ++(present ? counts.replaced : counts.added);
  }
  return counts;
}

int RunThemeApply(const std::string& archivePath, const std::string& themeDir, Console& console) {
  auto tree = ReadThemeDir(themeDir);
  if (!tree) {
    console.ReportFailure("Can't apply the theme: " + tree.error().message);
    return 1;
  }
  ApplyTheme apply(themeDir, std::move(*tree));
  return RunThemeUpdate(archivePath, console, &apply);
}

}  // namespace tarnwick::commands
