#pragma once
// Walking, copying and removing directory trees on top of the file-system
// seam. Symbolic links are seen as themselves and never followed.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick {

// The directory joined with a relative path whose elements are separated by
// forward slashes, in the platform's separators.
std::string JoinPath(std::string_view dir, std::string_view relative);

// Which names a walk takes: a name for which it says false is neither looked
// at nor reported, nor is anything below it. Asked once for each name found.
using TreeNameFilter = std::function<bool(std::string_view name)>;

// What a walk visits, one path below its root at a time: the path as the
// walk reached it, the same relative to the root with its elements joined by
// forward slashes, and what the file system says of the path itself. A
// failure ends the walk and is its result.
using TreeVisitor =
    std::function<Result<void>(const std::string& path, const std::string& relative, const FileInfo& info)>;

// Visits every path below root, depth first: each directory before its
// contents, the names of a directory in byte order. A link is reported, not
// descended into. Only the names of the directories open on the way down are
// held, so memory grows with the depth and the widest directory, not with
// the tree.
Result<void> VisitTree(const std::string& root, const TreeVisitor& visit, const TreeNameFilter& keep = {});

// One path below a walked directory: its elements joined by forward slashes,
// and what the file system says of the path itself.
struct TreeEntry {
  std::string relative;
  FileInfo info;
};

// VisitTree's paths, gathered.
Result<std::vector<TreeEntry>> WalkTree(const std::string& root);
Result<std::vector<TreeEntry>> WalkTree(const std::string& root, const TreeNameFilter& keep);

// Copies the bytes of the regular file `from` to `to`, which is created with
// the permissions or truncated. Anything but a regular file at `from` is
// refused without blocking, and a link at `to` is refused too.
Result<void> CopyFileContents(const std::string& from, const std::string& to, std::uint32_t perms);

// Removes root and everything below it, read-only files included.
Result<void> RemoveTree(const std::string& root);

}  // namespace tarnwick
