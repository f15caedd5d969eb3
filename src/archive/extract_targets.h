#pragma once
// The folders and files one extraction makes below its destination, made so
// that the file system itself says whether a name is free. Each is created
// afresh (a new file, a new folder); when the system finds something there
// already, it must be what this extraction made under exactly that spelling
// (an entry written twice, a folder that several entries share). Anything
// else is a collision, refused naming both entries before a byte goes into
// what was there: another letter case on a file system that ignores case
// (Windows, ext4 casefold, FAT), an 8.3 short name that Windows gave another
// file, or a name that was there before the extraction.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

class ExtractTargets {
 public:
  // target is a path below the destination; base is where its part below
  // the destination starts (after the separator); entry is the entry's name
  // as stored, for messages.

  // The folders of target, the last element too when whole is set, each
  // made unless this extraction made it already.
  Result<void> MakeFolders(const std::string& target, std::size_t base, const std::string& entry, std::uint32_t perms,
                           bool whole);
  // The folders above target, then the file itself: new, or truncated when
  // again is set (an earlier entry of exactly this path wrote it, and the
  // later one wins).
  Result<File> CreateFile(const std::string& target, std::size_t base, const std::string& entry, std::uint32_t perms,
                          std::uint32_t folderPerms, bool again);

 private:
  // The folders this extraction made, as a tree: a folder is found by its
  // parent's number and its exact spelling, so the keys stay linear in the
  // names' length however deep they go. Number 0 is the destination. Files
  // are not kept: an entry's file is its path, which names it.
  struct Folder {
    std::size_t number;
    std::size_t entry;  // in names_: the entry that made it
  };
  static std::string Key(std::size_t parent, std::string_view spelling);
  // Walks target's folders from the top, making those that are missing;
  // path ends as the last folder's path with a separator, parent as its number.
  Result<void> Walk(const std::string& target, std::size_t base, const std::string& entry, std::uint32_t perms,
                    bool whole, std::string& path, std::size_t& parent);
  // The failure for a name that the system found taken in the folder at
  // path: what is there under another spelling, named by the entry that
  // made it or by its path; last: the name is the entry's own, not a folder
  // above it; makingFolder: a folder was to be made there.
  Error Collision(std::string_view path, std::size_t parent, std::string_view spelling, std::size_t base,
                  const std::string& entry, bool last, bool makingFolder) const;

  std::unordered_map<std::string, Folder> folders_;
  std::size_t count_ = 0;           // folders made
  std::vector<std::string> names_;  // of the entries that made folders, once each
  bool destinationReady_ = false;
};

}  // namespace tarnwick::archive
