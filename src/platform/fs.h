#pragma once
// File-system and clock facilities whose calls differ between POSIX and
// Windows. Error texts name the call and the path: "open('/x'): <OS text>".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick {

// The system's directory for temporary files.
std::string TempDirectoryBase();

// The separator that joins path elements on this platform.
char PathSeparator();

std::uint32_t RandomUint32();

// Creates a fresh directory "<prefix><random uint32>" with permissions 0700
// in the system's directory for temporary files and returns its full path.
Result<std::string> CreateTempDir(std::string_view prefix);

// Seconds east of UTC of the machine's local zone at the instant.
std::int64_t LocalUtcOffset(std::int64_t unixSeconds);
// The instant of a wall-clock reading in the machine's local zone, the
// reading given as seconds since 1970-01-01 00:00:00 of that clock. A reading
// that a change to summer time skips or repeats gets one of the instants
// near it, as the system's own conversion picks.
std::int64_t UnixFromLocalWallClock(std::int64_t wallSeconds);

enum class MkdirOutcome { Created, AlreadyExists };
// Creates one directory (not its parents).
Result<MkdirOutcome> MakeDirectory(const std::string& path, std::uint32_t perms);
// Creates the directory and any missing parents; an existing directory is fine.
Result<void> MakeDirectories(const std::string& path, std::uint32_t perms);
// Fails as MakeDirectories does when the system could never resolve a path
// this long ("mkdir('<path>'): File name too long"), so none of it is made.
Result<void> CheckPathResolvable(const std::string& path);

Result<void> RenameFile(const std::string& from, const std::string& to);
// Moves the directory at from to the path to, where nothing or an empty
// directory may stand, which it then replaces; anything else there is a
// failure and stays. POSIX does it in one step; Windows cannot move over a
// directory, so there the empty one is removed just before (and made again
// should the move fail).
Result<void> RenameDirectory(const std::string& from, const std::string& to);

// A second name for the file at `from`; fails where the file system has no
// hard links.
Result<void> LinkFile(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);  // best effort

struct FileInfo {
  std::uint32_t mode = 0;  // packed as archive/zip_header.h: type, special bits, permissions
  std::uint64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::uint32_t mtimeNanos = 0;
};
// Which file an open file is and the state of its contents: a change to the
// contents in place, even with its modification time put back, moves the
// change time, which no user can set.
struct FileIdentity {
  std::uint64_t device = 0;  // the volume serial number on Windows
  std::uint64_t index = 0;   // the inode, or the file index on Windows
  std::uint64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::uint32_t mtimeNanos = 0;
  std::int64_t changeSeconds = 0;
  std::uint32_t changeNanos = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Information about the path itself (links not followed).
Result<FileInfo> LinkStat(const std::string& path);

// Why a path of this packed mode is not a regular file: "is a directory",
// "is a named pipe"...
std::string NotRegularText(std::uint32_t mode);

// Names in the directory, without "." and "..", in no particular order.
Result<std::vector<std::string>> ListDirectory(const std::string& path);

// Whether the two paths name the same file; false when either cannot be
// reached.
bool SameFile(const std::string& a, const std::string& b);

// What is at a path the operator named, links followed: Missing when nothing
// is there (nor at a link's end); any other failure is the system's text.
enum class PathKind { Missing, Directory, Other };
Result<PathKind> StatFollowing(const std::string& path);
// The system's words for a path where nothing is, as a failed stat gives them.
std::string MissingPathText();

// An open file; closed when destroyed. Move-only. Every file opened for
// writing is a disk file: on Windows a device or pipe that a name opens
// (CON, NUL, "con:") is refused before a byte goes to it.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static Result<File> OpenRead(const std::string& path);
  // Read only, and only a regular file: a named pipe, device or directory is
  // refused at once, without waiting for a writer.
  static Result<File> OpenRegular(const std::string& path);
  // As OpenRegular, but a symbolic link (a reparse point on Windows) at the
  // path is refused rather than followed.
  static Result<File> OpenRegularNoFollow(const std::string& path);
  // Write only, created when missing, truncated when present. A symbolic link
  // at the path is refused rather than followed.
  static Result<File> CreateTruncate(const std::string& path, std::uint32_t perms);
  // Read and write, refused when anything exists at the path.
  static Result<File> CreateExclusive(const std::string& path, std::uint32_t perms);
  // Write only, always a new file: nothing when the file system finds
  // something at the path already, under this spelling or another that it
  // takes for the same name (letter case where it ignores case, an 8.3 short
  // name on Windows), for the caller to judge.
  static Result<std::optional<File>> CreateNew(const std::string& path, std::uint32_t perms);

  // Up to size bytes; 0 at end of file.
  Result<std::size_t> Read(void* data, std::size_t size);
  // Up to size bytes from the offset; fewer only at end of file.
  Result<std::size_t> ReadAt(std::uint64_t offset, void* data, std::size_t size);
  Result<void> WriteAll(const void* data, std::size_t size);
  // Overwrites bytes already written, leaving the position for WriteAll
  // where it was.
  Result<void> WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  // What the open file is now, whatever has happened to its path since.
  Result<FileInfo> Stat();
  Result<FileIdentity> Identity();
  // Gives the file this modification time; its access time is left alone
  // where the system allows it. The file must be open for writing.
  Result<void> SetModifiedTime(std::int64_t unixSeconds, std::uint32_t nanos);
  // Exactly these permission bits, whatever the umask; only the owner-write
  // bit has a meaning on Windows, where it is left to the file's creation.
  Result<void> SetPermissions(std::uint32_t perms);
  Result<std::uint64_t> Size();
  Result<void> Sync();
  // Some file systems (NFS, FUSE) report a failed write only here, so a
  // written file is closed through this, and its result kept.
  Result<void> Close();
  const std::string& path() const { return path_; }

 private:
  File(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  std::intptr_t handle_ = -1;
  std::string path_;
};

}  // namespace tarnwick
