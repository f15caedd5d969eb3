#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier): how <stdlib.h> is asked for rand_s
#include <stdlib.h>
#include <time.h>

#include <windows.h>

#include "core/file_mode.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/path_flavor.h"
#include "platform/wide_win32.h"

namespace tarnwick {

namespace {

// The code comes first and explicitly, read by the caller straight after the
// failed call: building the other arguments may change the thread's last
// error.
std::unexpected<Error> SystemFail(DWORD code, const char* call, const std::string& path) {
  return Fail(std::string(call) + "('" + Shown(path) + "'): " + win32::ErrorText(code));
}

constexpr bool IsSeparator(char c) { return IsPathSeparator(c, PathFlavor::Windows); }

}  // namespace

std::string TempDirectoryBase() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::string path = n ? win32::Narrow(std::wstring_view(buffer, n)) : "C:\\Windows\\Temp\\";
  // "C:\" keeps its backslash; every other path drops it.
  bool driveRoot = path.size() == 3 && path[1] == ':';
  if (!driveRoot && path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  return path;
}

char PathSeparator() { return '\\'; }

std::uint32_t RandomUint32() {
  unsigned int value = 0;
  rand_s(&value);
  return value;
}

std::int64_t LocalUtcOffset(std::int64_t unixSeconds) {
  __time64_t t = unixSeconds;
  struct tm local {};
  if (_localtime64_s(&local, &t) != 0) return 0;
  local.tm_isdst = 0;
  // The local fields read as if they were UTC, minus the instant itself.
  return static_cast<std::int64_t>(_mkgmtime64(&local)) - unixSeconds;
}

std::int64_t UnixFromLocalWallClock(std::int64_t wallSeconds) {
  // The C runtime's pair, so that a time read here and written back through
  // LocalUtcOffset comes out as it was.
  __time64_t wall = wallSeconds;
  struct tm fields {};
  if (_gmtime64_s(&fields, &wall) != 0) return wallSeconds;
  fields.tm_isdst = -1;  // the zone's rules say whether summer time applies
  __time64_t t = _mktime64(&fields);
  if (t == -1) return wallSeconds;
  return static_cast<std::int64_t>(t);
}

Result<MkdirOutcome> MakeDirectory(const std::string& path, std::uint32_t) {
  // Permission bits have no effect on Windows directories.
  if (CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return MkdirOutcome::Created;
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return MkdirOutcome::AlreadyExists;
  return SystemFail(code, "mkdir", path);
}

Result<void> CheckPathResolvable(const std::string& path) {
  // No Windows path is longer, so nothing of it can be made.
  constexpr std::size_t kLongestPath = 32767;
  if (win32::Widen(path).size() >= kLongestPath) return SystemFail(ERROR_FILENAME_EXCED_RANGE, "mkdir", path);
  return {};
}

Result<void> MakeDirectories(const std::string& path, std::uint32_t) {
  if (auto resolvable = CheckPathResolvable(path); !resolvable) return resolvable;
  DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return SystemFail(ERROR_DIRECTORY, "mkdir", path);
  }
  // Each prefix in turn, from the top, so time and memory stay linear in the
  // path's length however deep it goes. A drive root ("C:\") and the server
  // and share of a network path are never made.
  std::size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  std::size_t first = 1;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    first = path.find_first_of("\\/", 2);                                          // after the server
    if (first != std::string::npos) first = path.find_first_of("\\/", first + 1);  // after the share
    if (first == std::string::npos) first = end;
  } else if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) {
    first = 3;
  }
  for (std::size_t at = first; at <= end; ++at) {
    if (at < end && !IsSeparator(path[at])) continue;
    if (IsSeparator(path[at - 1])) continue;  // repeated separators
    std::wstring prefix = win32::Widen(std::string_view(path).substr(0, at));
    if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
    DWORD code = GetLastError();
    attributes = GetFileAttributesW(prefix.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (code == ERROR_ALREADY_EXISTS) code = ERROR_DIRECTORY;
    return SystemFail(code, "mkdir", path.substr(0, at));
  }
  return {};
}

Result<void> RenameFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  DWORD code = GetLastError();
  return SystemFail(code, "rename", from + "' to '" + to);
}

Result<void> RenameDirectory(const std::string& from, const std::string& to) {
  const std::wstring target = win32::Widen(to);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool dirThere = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  // A directory that is not empty is not removed, and so the move fails.
  if (dirThere && !RemoveDirectoryW(target.c_str())) {
    DWORD code = GetLastError();
    return SystemFail(code, "rmdir", to);
  }
  if (MoveFileExW(win32::Widen(from).c_str(), target.c_str(), 0)) return {};
  DWORD code = GetLastError();
  if (dirThere) CreateDirectoryW(target.c_str(), nullptr);
  return SystemFail(code, "rename", from + "' to '" + to);
}

Result<void> LinkFile(const std::string& from, const std::string& to) {
  if (CreateHardLinkW(win32::Widen(to).c_str(), win32::Widen(from).c_str(), nullptr)) return {};
  DWORD code = GetLastError();
  return SystemFail(code, "link", from + "' to '" + to);
}

void RemoveFile(const std::string& path) { DeleteFileW(win32::Widen(path).c_str()); }

namespace {

FileInfo InfoOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME written) {
  FileInfo info;
  // Windows knows only the read-only attribute: files are 0666 or 0444,
  // directories 0777.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    info.mode = kModeSymlink | kModePermMask;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.mode = kModeDir | kModePermMask;
  } else {
    info.mode = kModeRegular | ((attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666);
  }
  info.size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
  // FILETIME counts 100 ns steps since 1601-01-01.
  std::uint64_t ticks = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  constexpr std::int64_t kEpochDifference = 11644473600;
  info.mtimeSeconds = static_cast<std::int64_t>(ticks / 10000000) - kEpochDifference;
  info.mtimeNanos = static_cast<std::uint32_t>(ticks % 10000000) * 100;
  return info;
}

}  // namespace

Result<FileInfo> LinkStat(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    DWORD code = GetLastError();
    return SystemFail(code, "lstat", path);
  }
  return InfoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

Result<std::vector<std::string>> ListDirectory(const std::string& path) {
  std::string pattern = path;
  if (pattern.empty() || !IsSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(win32::Widen(pattern).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return SystemFail(code, "opendir", path);
  }
  std::vector<std::string> names;
  do {
    std::string name = win32::Narrow(entry.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(find, &entry));
  DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return SystemFail(code, "readdir", path);
  return names;
}

namespace {

// The C runtime hands out a descriptor's handle as an integer.
HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }  // NOLINT(performance-no-int-to-ptr)

// The largest count handed to one ReadFile or WriteFile call.
constexpr DWORD kMaxIoChunk = 0x40000000;

// A handle from CreateFileW that others may still read, write and delete
// through, or the failure as "open('<path>'): <text>".
Result<HANDLE> OpenHandle(const std::string& path, DWORD access, DWORD disposition, DWORD attributes) {
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return SystemFail(code, "open", path);
  }
  return h;
}

// A name can open a device or a pipe ("CON", "nul:", "\\.\pipe\x"); only a
// disk file takes the bytes of a file.
Result<void> CheckDiskFile(HANDLE h, const std::string& path) {
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
      return {};
    case FILE_TYPE_PIPE:
      return Fail("open('" + Shown(path) + "'): " + NotRegularText(kModeFifo));
    default:
      return Fail("open('" + Shown(path) + "'): " + NotRegularText(kModeCharDevice));
  }
}

// Only the owner-write bit means anything on Windows: without it the file is
// created read-only.
DWORD CreationAttributes(std::uint32_t perms) {
  return (perms & kModeOwnerWrite) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

}  // namespace

Result<File> File::OpenRead(const std::string& path) {
  auto h = OpenHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!h) return std::unexpected(h.error());
  return File(reinterpret_cast<std::intptr_t>(*h), path);
}

Result<File> File::OpenRegular(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Fail("open('" + Shown(path) + "'): " + NotRegularText(kModeDir));
  auto h = OpenHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!h) return std::unexpected(h.error());
  File file(reinterpret_cast<std::intptr_t>(*h), path);
  // CON, NUL, COM1 and pipes open like files; only a disk file is an archive.
  if (auto disk = CheckDiskFile(*h, path); !disk) return std::unexpected(disk.error());
  return file;
}

Result<File> File::OpenRegularNoFollow(const std::string& path) {
  // The reparse point itself is opened, never what it points to.
  auto h = OpenHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) return std::unexpected(h.error());
  File file(reinterpret_cast<std::intptr_t>(*h), path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(*h, &info)) {
    DWORD code = GetLastError();
    return SystemFail(code, "open", path);
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return Fail("open('" + Shown(path) + "'): " + NotRegularText(kModeSymlink));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return Fail("open('" + Shown(path) + "'): " + NotRegularText(kModeDir));
  if (GetFileType(*h) != FILE_TYPE_DISK) return Fail("open('" + Shown(path) + "'): " + NotRegularText(kModeCharDevice));
  return file;
}

Result<File> File::CreateTruncate(const std::string& path, std::uint32_t perms) {
  // Opened without following a reparse point, so a symbolic link at the path
  // is seen as itself and refused; a junction or a directory does not open
  // for writing at all. Truncation waits until the file is known to be a
  // plain one.
  auto opened = OpenHandle(path, GENERIC_WRITE, OPEN_ALWAYS, CreationAttributes(perms) | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!opened) return std::unexpected(opened.error());
  HANDLE h = *opened;
  File file(reinterpret_cast<std::intptr_t>(h), path);
  if (auto disk = CheckDiskFile(h, path); !disk) return std::unexpected(disk.error());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    DWORD code = GetLastError();
    return SystemFail(code, "open", path);
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return Fail("open('" + Shown(path) + "'): " + NotRegularText(kModeSymlink));
  FILE_END_OF_FILE_INFO empty{};
  if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &empty, sizeof empty)) {
    DWORD code = GetLastError();
    return SystemFail(code, "open", path);
  }
  // An existing file keeps its attributes when opened; one that must be
  // read-only gets the attribute now, as a newly created one would.
  if (!(perms & kModeOwnerWrite) && !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = info.dwFileAttributes | FILE_ATTRIBUTE_READONLY;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) {
      DWORD code = GetLastError();
      return SystemFail(code, "open", path);
    }
  }
  return file;
}

Result<File> File::CreateExclusive(const std::string& path, std::uint32_t perms) {
  auto h = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, CreationAttributes(perms));
  if (!h) return std::unexpected(h.error());
  File file(reinterpret_cast<std::intptr_t>(*h), path);
  if (auto disk = CheckDiskFile(*h, path); !disk) return std::unexpected(disk.error());
  return file;
}

Result<std::optional<File>> File::CreateNew(const std::string& path, std::uint32_t perms) {
  // The system resolves the name as it would for any open, so another
  // letter case of an existing name, or the 8.3 short name it gave another
  // file, fails here as that file.
  HANDLE h =
      CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, CreationAttributes(perms), nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::nullopt;
    return SystemFail(code, "open", path);
  }
  File file(reinterpret_cast<std::intptr_t>(h), path);
  if (auto disk = CheckDiskFile(h, path); !disk) return std::unexpected(disk.error());
  return file;
}

Result<std::size_t> File::Read(void* data, std::size_t size) {
  DWORD read = 0;
  DWORD chunk = size > kMaxIoChunk ? kMaxIoChunk : static_cast<DWORD>(size);
  if (!ReadFile(AsHandle(handle_), data, chunk, &read, nullptr)) {
    DWORD code = GetLastError();
    return SystemFail(code, "read", path_);
  }
  return static_cast<std::size_t>(read);
}

Result<std::size_t> File::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
  std::size_t done = 0;
  auto* out = static_cast<char*>(data);
  while (done < size) {
    OVERLAPPED at{};
    std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD chunk = size - done > kMaxIoChunk ? kMaxIoChunk : static_cast<DWORD>(size - done);
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle_), out + done, chunk, &read, &at)) {
      DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      return SystemFail(code, "read", path_);
    }
    if (read == 0) break;
    done += read;
  }
  return done;
}

Result<void> File::WriteAll(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > kMaxIoChunk ? kMaxIoChunk : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), in, chunk, &written, nullptr)) {
      DWORD code = GetLastError();
      return SystemFail(code, "write", path_);
    }
    in += written;
    size -= written;
  }
  return {};
}

Result<void> File::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  // On a handle opened for synchronous use the write moves the file's
  // position too; it is put back so that WriteAll goes on where it was.
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(AsHandle(handle_), zero, &position, FILE_CURRENT)) {
    DWORD code = GetLastError();
    return SystemFail(code, "seek", path_);
  }
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD chunk = size > kMaxIoChunk ? kMaxIoChunk : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), in, chunk, &written, &at)) {
      DWORD code = GetLastError();
      return SystemFail(code, "write", path_);
    }
    in += written;
    offset += written;
    size -= written;
  }
  if (!SetFilePointerEx(AsHandle(handle_), position, nullptr, FILE_BEGIN)) {
    DWORD code = GetLastError();
    return SystemFail(code, "seek", path_);
  }
  return {};
}

Result<FileInfo> File::Stat() {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(handle_), &info)) {
    DWORD code = GetLastError();
    return SystemFail(code, "fstat", path_);
  }
  return InfoOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
}

namespace {

// FILETIME and the change time count 100 ns steps since 1601-01-01.
constexpr std::int64_t kEpochDifference = 11644473600;

void SplitTicks(std::uint64_t ticks, std::int64_t& seconds, std::uint32_t& nanos) {
  seconds = static_cast<std::int64_t>(ticks / 10000000) - kEpochDifference;
  nanos = static_cast<std::uint32_t>(ticks % 10000000) * 100;
}

}  // namespace

Result<FileIdentity> File::Identity() {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(handle_), &info)) {
    DWORD code = GetLastError();
    return SystemFail(code, "fstat", path_);
  }
  // The change time moves with every write, and no program can set it back
  // through the documented calls that the last-write time takes.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(AsHandle(handle_), FileBasicInfo, &basic, sizeof basic)) {
    DWORD code = GetLastError();
    return SystemFail(code, "fstat", path_);
  }
  FileIdentity id;
  id.device = info.dwVolumeSerialNumber;
  id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  SplitTicks(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime,
      id.mtimeSeconds, id.mtimeNanos);
  SplitTicks(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart), id.changeSeconds, id.changeNanos);
  return id;
}

Result<void> File::SetModifiedTime(std::int64_t unixSeconds, std::uint32_t nanos) {
  // Earlier instants than FILETIME's start clamp to it.
  std::int64_t since1601 = unixSeconds + kEpochDifference;
  std::uint64_t ticks = since1601 < 0 ? 0 : static_cast<std::uint64_t>(since1601) * 10000000 + nanos / 100;
  FILETIME modified{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  if (!SetFileTime(AsHandle(handle_), nullptr, nullptr, &modified)) {
    DWORD code = GetLastError();
    return SystemFail(code, "SetFileTime", path_);
  }
  return {};
}

Result<void> File::SetPermissions(std::uint32_t) { return {}; }

Result<std::uint64_t> File::Size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_), &size)) {
    DWORD code = GetLastError();
    return SystemFail(code, "fstat", path_);
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<void> File::Sync() {
  if (!FlushFileBuffers(AsHandle(handle_))) {
    DWORD code = GetLastError();
    return SystemFail(code, "fsync", path_);
  }
  return {};
}

Result<void> File::Close() {
  if (handle_ < 0) return {};
  const HANDLE handle = AsHandle(handle_);
  handle_ = -1;
  if (!CloseHandle(handle)) return SystemFail(GetLastError(), "close", path_);
  return {};
}

}  // namespace tarnwick
