/*
 * Creates the folders and files of one extraction, going down each target path element by element
 * and asking the file system to make every folder not yet in folders_. MakeFolders and CreateFile
 * both go through Walk, which hands back the last folder's path and number. When the system
 * reports a name as taken, Collision searches that folder to find what to name in the error. The
 * members change as folders are made and have no lock, so calls on one object must not overlap.
 */
#include "archive/extract_targets.h"

#include <algorithm>

#include "core/text.h"

namespace tarnwick::archive {

namespace {

std::string Quoted(std::string_view name) { return "\"" + Shown(name) + "\""; }

// The path below the destination, with forward slashes as entry names have.
std::string Below(std::string_view path, std::size_t base) {
  std::string relative(path.substr(std::min(base, path.size())));
  std::replace(relative.begin(), relative.end(), PathSeparator(), '/');
  return relative;
}

}  // namespace

// Folder 3 and spelling lib give 3/lib. The number is all digits, so the first slash ends it and
// different pairs never share a key.
std::string ExtractTargets::Key(std::size_t parent, std::string_view spelling) {
  return std::to_string(parent) + "/" + std::string(spelling);
}

Error ExtractTargets::Collision(std::string_view path, std::size_t parent, std::string_view spelling, std::size_t base,
                                const std::string& entry, bool last, bool makingFolder) const {
  const std::string folder(path);
  const std::string taken = folder + std::string(spelling);
  // What the system resolved the name to is in the same folder under
  // another spelling (its long name, where the name was a short one).
  auto names = ListDirectory(folder);
  if (names) {
    if (makingFolder && std::find(names->begin(), names->end(), spelling) != names->end()) {
      // Exactly this name, and no folder of this extraction: the system's
      // own words for it ("Not a directory").
      auto made = MakeDirectories(taken, 0755);
      if (!made) return made.error();
    }
    for (const std::string& name : *names) {
      const std::string other = folder + name;
      // The name itself would match trivially, so only another spelling that resolves to the same
      // file counts, as Readme.txt may for README.TXT.
      if (name == spelling || !SameFile(other, taken)) continue;
      auto at = folders_.find(Key(parent, name));
      if (at == folders_.end() && last)
        return Error{"zip: entries " + Quoted(Below(other, base)) + " and " + Quoted(entry) +
                     " are the same file on this file system"};
      // For conf/b.txt after Conf/a.txt, key 0/Conf leads to the entry Conf/a.txt. A file has no
      // key here, so its path stands in for the entry.
      const std::string otherEntry = at == folders_.end() ? Below(other, base) : names_[at->second.entry];
      return Error{"zip: entries " + Quoted(otherEntry) + " and " + Quoted(entry) + " name " +
                   Quoted(Below(other, base)) + " and " + Quoted(Below(taken, base)) +
                   ", which are the same on this file system"};
    }
  }
  // Also reached when the folder could not be listed.
  return Error{"zip: entry " + Quoted(entry) + " names " + Quoted(Below(taken, base)) +
               ", which something that was there before takes on this file system"};
}

Result<void> ExtractTargets::Walk(const std::string& target, std::size_t base, const std::string& entry,
                                  std::uint32_t perms, bool whole, std::string& path, std::size_t& parent) {
  path = target.substr(0, base);
  parent = 0;
  // Done once per object, with the perms of the entry that comes first.
  if (!destinationReady_) {
    if (auto made = MakeDirectories(path, perms); !made) return made;
    destinationReady_ = true;
  }
  const char separator = PathSeparator();
  bool named = false;    // this entry's name is in names_
  bool checked = false;  // the path is one the system can resolve
  for (std::size_t from = base; from <= target.size();) {
    std::size_t to = target.find(separator, from);
    const bool last = to == std::string::npos;
    // A file's own name is left to CreateFile, so path stops at the folder that will hold it.
    if (last && !whole) break;
    if (last) to = target.size();
    const std::string_view spelling = std::string_view(target).substr(from, to - from);
    from = to + 1;
    const std::size_t folderEnd = path.size();
    path.append(spelling);
    std::string key = Key(parent, spelling);
    // Folders shared by several entries cost a lookup and no call to the system.
    if (auto at = folders_.find(key); at != folders_.end()) {
      parent = at->second.number;
      path.push_back(separator);
      continue;
    }
    // A path the system could never resolve fails before any of it is made.
    if (!checked) {
      // One check serves the whole entry, as this path contains every folder the loop may still
      // make: for d/e/f.txt without whole it is d/e.
      const std::string deepest = whole ? target : target.substr(0, target.rfind(separator));
      if (auto resolvable = CheckPathResolvable(deepest); !resolvable) return resolvable;
      checked = true;
    }
    auto made = MakeDirectory(path, perms);
    if (!made) return std::unexpected(made.error());
    if (*made == MkdirOutcome::AlreadyExists)
      return std::unexpected(
          Collision(std::string_view(path).substr(0, folderEnd), parent, spelling, base, entry, last, true));
    // An entry a/b/c.txt that makes both a and b adds one name, and both folders point to it.
    if (!named) {
      names_.push_back(entry);
      named = true;
    }
    // Raised before use, so the first folder gets 1 and 0 stays the destination's.
    parent = ++count_;
    folders_.emplace(std::move(key), Folder{parent, names_.size() - 1});
    path.push_back(separator);
  }
  return {};
}

Result<void> ExtractTargets::MakeFolders(const std::string& target, std::size_t base, const std::string& entry,
                                         std::uint32_t perms, bool whole) {
  std::string path;
  std::size_t parent = 0;
  return Walk(target, base, entry, perms, whole, path, parent);
}

Result<File> ExtractTargets::CreateFile(const std::string& target, std::size_t base, const std::string& entry,
                                        std::uint32_t perms, std::uint32_t folderPerms, bool again) {
  std::string path;
  std::size_t parent = 0;
  if (auto folders = Walk(target, base, entry, folderPerms, false, path, parent); !folders)
    return std::unexpected(folders.error());
  // Files are not recorded here, so the caller must know that an earlier entry wrote this path; no
  // collision is looked for.
  if (again) return File::CreateTruncate(target, perms);
  auto created = File::CreateNew(target, perms);
  if (!created) return std::unexpected(created.error());
  // After Walk, path ends in a separator, so cutting its length off target leaves the file's name.
  if (!*created)
    return std::unexpected(
        Collision(path, parent, std::string_view(target).substr(path.size()), base, entry, true, false));
  return std::move(**created);
}

}  // namespace tarnwick::archive
