/*
 * Walks a directory tree with an explicit stack rather than recursion, and copies and deletes on
 * top of the same layer. VisitTree lists a directory, filters and sorts its names, then stats each
 * one and hands it to the visitor before going into it. WalkTree is a visitor that stores what it
 * is given. The first failure from a listing, a stat or the visitor ends the walk and is returned
 * unchanged.
 */
#include "platform/file_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/file_mode.h"
#include "core/text.h"
#include "core/u8path.h"
#include "platform/host.h"

namespace tarnwick {

std::string JoinPath(std::string_view dir, std::string_view relative) {
  const PathFlavor flavor = HostPathFlavor();
  const char sep = PreferredSeparator(flavor);
  std::string out(dir);
  while (out.size() > 1 && IsPathSeparator(out.back(), flavor)) out.pop_back();
  // With nothing to append, the result is the directory without trailing separators; VisitTree
  // normalises its root this way. A lone "/" survives, as the loop above stops at one character.
  if (relative.empty()) return out;
  if (out.empty() || !IsPathSeparator(out.back(), flavor)) out += sep;
  for (char c : relative) out += c == '/' ? sep : c;
  return out;
}

Result<void> VisitTree(const std::string& root, const TreeVisitor& visit, const TreeNameFilter& keep) {
  const PathFlavor flavor = HostPathFlavor();
  const char sep = PreferredSeparator(flavor);
  // The names still to visit in each directory open on the way down, and
  // how long the path and the relative path are at that level: one path
  // buffer grows and shrinks with the depth.
  struct Level {
    std::vector<std::string> names;
    std::size_t next = 0;
    std::size_t pathLength = 0;
    std::size_t relativeLength = 0;
  };
  std::string path = JoinPath(root, "");
  std::string relative;
  // Lists whatever `path` names at that moment, so `path` and `relative` must already stand at the
  // directory. Their lengths are saved as the point to cut back to before each of its names.
  auto open = [&](std::vector<Level>& levels) -> Result<void> {
    auto names = ListDirectory(path);
    if (!names) return std::unexpected(names.error());
    // Filtering before the sort and the stat means a rejected name costs neither.
    if (keep) std::erase_if(*names, [&keep](const std::string& name) { return !keep(name); });
    std::ranges::sort(*names);
    levels.push_back(Level{std::move(*names), 0, path.size(), relative.size()});
    return {};
  };
  std::vector<Level> levels;
  if (auto opened = open(levels); !opened) return opened;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.names.size()) {
      levels.pop_back();
      continue;
    }
    // `level` and `name` point into `levels`, which open() may reallocate, so neither may be used
    // after the call at the end of the loop.
    const std::string& name = level.names[level.next++];
    // Drops what the previous entry left behind. After "/r/a/x/1", the level of "/r/a" cuts the
    // path back to 4 characters, and "y" then makes "/r/a/y".
    path.resize(level.pathLength);
    relative.resize(level.relativeLength);
    if (path.empty() || !IsPathSeparator(path.back(), flavor)) path += sep;
    path += name;
    if (!relative.empty()) relative += '/';
    relative += name;
    auto info = LinkStat(path);
    if (!info) return std::unexpected(info.error());
    if (auto visited = visit(path, relative, *info); !visited) return visited;
    // The mode comes from LinkStat, so a link to a directory carries the link's type and cannot
    // lead the walk into a cycle.
    if ((info->mode & kModeTypeMask) == kModeDir) {
      if (auto opened = open(levels); !opened) return opened;
    }
  }
  return {};
}

Result<std::vector<TreeEntry>> WalkTree(const std::string& root) { return WalkTree(root, {}); }

Result<std::vector<TreeEntry>> WalkTree(const std::string& root, const TreeNameFilter& keep) {
  std::vector<TreeEntry> entries;
  auto walked = VisitTree(
      root,
      [&entries](const std::string&, const std::string& relative, const FileInfo& info) -> Result<void> {
        entries.push_back({relative, info});
        return {};
      },
      keep);
  if (!walked) return std::unexpected(walked.error());
  return entries;
}

Result<void> CopyFileContents(const std::string& from, const std::string& to, std::uint32_t perms) {
  auto in = File::OpenRegular(from);
  if (!in) return std::unexpected(in.error());
  // Opened only after the source, so a refused source leaves an existing target untouched.
  auto out = File::CreateTruncate(to, perms);
  if (!out) return std::unexpected(out.error());
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto n = in->Read(buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (auto written = out->WriteAll(buffer.data(), *n); !written) return written;
  }
  return out->Close();
}

Result<void> RemoveTree(const std::string& root) {
  namespace fs = std::filesystem;
  const fs::path top = U8Path(root);
  std::error_code ec;
  // Windows will not delete a read-only file, and extraction makes one of
  // every entry recorded without the owner's write bit.
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Kept apart from `ec`, which the loop condition tests: one entry that cannot be read or
    // changed must not stop the pass over the rest.
    std::error_code statEc;
    auto status = it->symlink_status(statEc);
    if (!statEc && fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none)
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, statEc);
  }
  // Errors of the pass above are dropped, and remove_all alone decides the result. A root that
  // does not exist therefore counts as removed.
  ec.clear();
  fs::remove_all(top, ec);
  if (ec) return Fail("remove('" + Shown(root) + "'): " + ec.message());
  return {};
}

}  // namespace tarnwick
