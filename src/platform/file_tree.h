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

// One path below a walked directory: its elements joined by forward slashes,
// and what the file system says of the path itself.
struct TreeEntry {
  std::string relative;
  FileInfo info;
};

// Every path below root, depth first: each directory before its contents, the
// names of a directory in byte order. A link is reported, not descended into.
Result<std::vector<TreeEntry>> WalkTree(const std::string& root);
// The same, leaving out every name for which keep says false: such a path is
// neither looked at nor reported, nor is anything below it. keep is asked
// once for each name found.
Result<std::vector<TreeEntry>> WalkTree(const std::string& root,
                                        const std::function<bool(std::string_view name)>& keep);

// Copies the bytes of the regular file `from` to `to`, which is created with
// the permissions or truncated. Anything but a regular file at `from` is
// refused without blocking, and a link at `to` is refused too.
Result<void> CopyFileContents(const std::string& from, const std::string& to, std::uint32_t perms);

// Removes root and everything below it, read-only files included.
Result<void> RemoveTree(const std::string& root);

}  // namespace tarnwick
