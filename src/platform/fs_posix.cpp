/*
 * Wraps POSIX calls for directories, whole files, clocks and random numbers, and turns their
 * failures into error values whose text names the call, the path and the system's reason. The path
 * functions stand alone; the File methods share one descriptor in handle_ and keep the path in
 * path_ for messages. The static open functions produce a File, the read, write and metadata
 * methods then act on its descriptor, and Close ends its use by setting handle_ to -1. Mode bits
 * pass through PackMode on the way out, so callers see the program's own mode constants instead of
 * the host's.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_mode.h"
#include "core/text.h"
#include "platform/fs.h"

namespace tarnwick {

namespace {

// The error number comes in as an argument because building the message, or any cleanup before it,
// may change errno.
std::unexpected<Error> SystemFail(const char* call, const std::string& path, int err) {
  return Fail(std::string(call) + "('" + Shown(path) + "'): " + std::strerror(err));
}

// Translates the host's type and special bits one by one into the program's constants; only the
// permission bits are carried over by mask. A directory with mode 01777 becomes kModeDir with 0777
// and kModeSticky. A type outside the switch is reported as regular.
std::uint32_t PackMode(mode_t m) {
  std::uint32_t type = kModeRegular;
  // The type is a number within S_IFMT, not a set of flags, so it is compared as a whole; testing
  // single bits would confuse types that share some.
  switch (m & S_IFMT) {
    case S_IFDIR:
      type = kModeDir;
      break;
    case S_IFLNK:
      type = kModeSymlink;
      break;
    case S_IFIFO:
      type = kModeFifo;
      break;
    case S_IFSOCK:
      type = kModeSocket;
      break;
    case S_IFBLK:
      type = kModeBlockDevice;
      break;
    case S_IFCHR:
      type = kModeCharDevice;
      break;
    default:
      break;
  }
  std::uint32_t mode = type | (static_cast<std::uint32_t>(m) & kModePermMask);
  if (m & S_ISUID) mode |= kModeSetUid;
  if (m & S_ISGID) mode |= kModeSetGid;
  if (m & S_ISVTX) mode |= kModeSticky;
  return mode;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.mode = PackMode(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.mtimeNanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return info;
}

}  // namespace

std::string TempDirectoryBase() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, since names built on it would otherwise land outside any
  // temporary directory.
  if (dir && *dir) return dir;
  return "/tmp";
}

char PathSeparator() { return '/'; }

std::uint32_t RandomUint32() {
  std::uint32_t value = 0;
  // A failed or short getrandom must not pass off a partly filled value as random; it falls
  // through to a generator seeded once, on first use.
  if (::getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
  static std::mt19937 fallback{std::random_device{}()};
  return static_cast<std::uint32_t>(fallback());
}

// The result is in seconds east of UTC at that very instant, summer time included: 32400 for
// Asia/Tokyo. An instant that cannot be broken into fields gives 0.
std::int64_t LocalUtcOffset(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return 0;
  return tm.tm_gmtoff;
}

// Inverse of LocalUtcOffset's shift: gmtime_r splits the reading into calendar fields without
// applying a zone, and mktime reads those same fields as local time. In Asia/Tokyo 1700032400
// gives 1700000000. A reading that cannot be converted is returned unchanged.
std::int64_t UnixFromLocalWallClock(std::int64_t wallSeconds) {
  std::time_t wall = static_cast<std::time_t>(wallSeconds);
  std::tm tm{};
  if (!::gmtime_r(&wall, &tm)) return wallSeconds;
  // gmtime_r leaves this at 0, which would make mktime take a summer reading for standard time.
  tm.tm_isdst = -1;  // the zone's rules say whether summer time applies
  std::time_t t = std::mktime(&tm);
  // -1 is also 1969-12-31 23:59:59 UTC; only a reading that far from it
  // means failure.
  if (t == static_cast<std::time_t>(-1) && wallSeconds > 2 * 86400) return wallSeconds;
  return static_cast<std::int64_t>(t);
}

// AlreadyExists says only that the name is taken; it may belong to a file or a link rather than a
// directory.
Result<MkdirOutcome> MakeDirectory(const std::string& path, std::uint32_t perms) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(perms)) == 0) return MkdirOutcome::Created;
  if (errno == EEXIST) return MkdirOutcome::AlreadyExists;
  return SystemFail("mkdir", path, errno);
}

// An empty path, or one that already leads to a directory, succeeds without creating anything. On
// failure, the prefixes made before it stay in place.
Result<void> MakeDirectories(const std::string& path, std::uint32_t perms) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return SystemFail("mkdir", path, ENOTDIR);
  }
  // A path the kernel will not resolve can never be made; make none of it.
  if (errno == ENAMETOOLONG) return SystemFail("mkdir", path, errno);
  // Each prefix in turn, from the top, in one buffer cut at its separators:
  // time and memory stay linear in the path's length however deep it goes.
  // The kernel refuses prefixes past PATH_MAX at once, which ends a path too
  // long to create.
  std::string buffer = path;
  // Trailing separators are left out so that the last directory is tried once. For "a//b/" end is
  // 4, and the loop makes "a" at 1, skips the repeated separator at 2, and makes "a//b" at 4.
  std::size_t end = buffer.size();
  while (end > 1 && buffer[end - 1] == '/') --end;
  // Starting at 1 keeps the leading separator of an absolute path from yielding an empty prefix.
  // Going up to end itself handles the last component, which has no separator after it.
  for (std::size_t at = 1; at <= end; ++at) {
    if (at < end && buffer[at] != '/') continue;
    if (at < end && buffer[at - 1] == '/') continue;  // repeated separators
    char saved = buffer[at];
    buffer[at] = '\0';
    int rc = ::mkdir(buffer.c_str(), static_cast<mode_t>(perms));
    // Saved before stat below overwrites errno.
    int err = errno;
    // Raced, existing, or named by a "..": fine if a directory is there now.
    bool ok = rc == 0 || (::stat(buffer.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    buffer[at] = saved;
    // EEXIST here means that something other than a directory holds the name, so ENOTDIR describes
    // the obstacle better.
    if (!ok) return SystemFail("mkdir", buffer.substr(0, at), err == EEXIST ? ENOTDIR : err);
  }
  return {};
}

// Only a path too long to resolve is an error; a missing one, or one that stat rejects for another
// reason, passes.
Result<void> CheckPathResolvable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENAMETOOLONG) return SystemFail("mkdir", path, errno);
  return {};
}

// Replaces an existing file at the target in one step. The quotes inside the joined text close and
// reopen those added by SystemFail, giving "rename('a' to 'b'): ...".
Result<void> RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return SystemFail("rename", from + "' to '" + to, errno);
}

Result<void> RenameDirectory(const std::string& from, const std::string& to) {
  // rename(2) replaces an empty directory and refuses a full one.
  return RenameFile(from, to);
}

// Unlike RenameFile, this fails when the target name already exists.
Result<void> LinkFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return {};
  return SystemFail("link", from + "' to '" + to, errno);
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

// Describes a symbolic link itself, not its target, whereas File::Stat reports on whatever was
// opened.
Result<FileInfo> LinkStat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return SystemFail("lstat", path, errno);
  return InfoOf(st);
}

Result<std::vector<std::string>> ListDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return SystemFail("opendir", path, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be zero before each call. The loop body may change it, hence the second reset.
  errno = 0;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  // Taken before closedir, which may set errno itself.
  int err = errno;
  ::closedir(dir);
  if (err) return SystemFail("readdir", path, err);
  return names;
}

Result<File> File::OpenRead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemFail("open", path, errno);
  return File(fd, path);
}

namespace {

// Keeps a file opened without blocking only if it is a regular one, and
// clears the non-blocking flag again; fd is the file's descriptor.
Result<File> KeepIfRegular(File file, int fd, const std::string& path) {
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer holds for the file that will be read
  // even if the name has since been given to another.
  if (::fstat(fd, &st) != 0) return SystemFail("fstat", path, errno);
  if (!S_ISREG(st.st_mode)) return Fail("open('" + Shown(path) + "'): " + NotRegularText(PackMode(st.st_mode)));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return SystemFail("fcntl", path, errno);
  return file;
}

}  // namespace

Result<File> File::OpenRegular(const std::string& path) {
  // Non-blocking, so a named pipe with no writer cannot hold the open; the
  // flag is cleared again once the file is known to be a regular one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SystemFail("open", path, errno);
  return KeepIfRegular(File(fd, path), fd, path);
}

// The flag guards only the last component; links in parent directories are still followed.
Result<File> File::OpenRegularNoFollow(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    // The lstat below may replace errno, and the plain failure still has to report the open's own
    // reason.
    int err = errno;
    struct stat st {};
    // O_NOFOLLOW reports a link as ELOOP; name it for what it is.
    if (err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return Fail("open('" + Shown(path) + "'): " + NotRegularText(kModeSymlink));
    return SystemFail("open", path, err);
  }
  return KeepIfRegular(File(fd, path), fd, path);
}

// Existing contents are lost at once, while a symbolic link as the last component makes the open
// fail. The perms apply only when the file is created, reduced by the umask.
Result<File> File::CreateTruncate(const std::string& path, std::uint32_t perms) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(perms));
  if (fd < 0) return SystemFail("open", path, errno);
  return File(fd, path);
}

// An existing name, even a dangling link, is an error here. The file is opened for reading as
// well, so what was written can be read back through the same File.
Result<File> File::CreateExclusive(const std::string& path, std::uint32_t perms) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(perms));
  if (fd < 0) return SystemFail("open", path, errno);
  return File(fd, path);
}

// A taken name is an expected outcome, returned as an empty optional; other failures are errors.
Result<std::optional<File>> File::CreateNew(const std::string& path, std::uint32_t perms) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(perms));
  if (fd >= 0) return File(fd, path);
  if (errno == EEXIST) return std::nullopt;
  return SystemFail("open", path, errno);
}

// Makes one successful read and may return fewer bytes than asked; 0 for a nonzero size means the
// end of the file.
Result<std::size_t> File::Read(void* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return SystemFail("read", path_, errno);
  }
}

// Keeps reading until size bytes are in or the file ends, so a short count means the end was
// reached: 100 bytes asked at 950 of a 1000-byte file return 50. The position used by Read does
// not move.
Result<std::size_t> File::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
  std::size_t done = 0;
  auto* out = static_cast<char*>(data);
  while (done < size) {
    ssize_t n = ::pread(static_cast<int>(handle_), out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemFail("read", path_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// One write may take only part of the data, so the loop continues from what was accepted. After an
// error, an earlier part may already be in the file.
Result<void> File::WriteAll(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(handle_), in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemFail("write", path_, errno);
    }
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// pwrite leaves the file's position alone, so a later WriteAll continues where the previous one
// stopped.
Result<void> File::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(static_cast<int>(handle_), in, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemFail("write", path_, errno);
    }
    in += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<FileInfo> File::Stat() {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return SystemFail("fstat", path_, errno);
  return InfoOf(st);
}

// Includes the change time because the modification time can be put back after an edit; setting it
// back moves the change time itself.
Result<FileIdentity> File::Identity() {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return SystemFail("fstat", path_, errno);
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.mtimeNanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  id.changeSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  id.changeNanos = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  return id;
}

Result<void> File::SetModifiedTime(std::int64_t unixSeconds, std::uint32_t nanos) {
  struct timespec times[2]{};
  // Leaves the access time as it is; a zeroed entry would set it to 1970.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unixSeconds);
  times[1].tv_nsec = static_cast<long>(nanos);
  if (::futimens(static_cast<int>(handle_), times) != 0) return SystemFail("futimens", path_, errno);
  return {};
}

// The mask drops set-id and sticky bits from the request. Unlike perms given at creation, these
// are not reduced by the umask.
Result<void> File::SetPermissions(std::uint32_t perms) {
  if (::fchmod(static_cast<int>(handle_), static_cast<mode_t>(perms & kModePermMask)) != 0)
    return SystemFail("chmod", path_, errno);
  return {};
}

Result<std::uint64_t> File::Size() {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return SystemFail("fstat", path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void> File::Sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) return SystemFail("fsync", path_, errno);
  return {};
}

Result<void> File::Close() {
  if (handle_ < 0) return {};
  const int fd = static_cast<int>(handle_);
  // Cleared before the close, whatever its result: a second call then succeeds without touching a
  // number the system may have given to another file.
  handle_ = -1;
  // Linux has released the descriptor even when close is interrupted, so
  // EINTR is no failure of the file.
  if (::close(fd) != 0 && errno != EINTR) return SystemFail("close", path_, errno);
  return {};
}

}  // namespace tarnwick
