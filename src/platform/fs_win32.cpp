#define _CRT_RAND_S
#include <stdlib.h>
#include <time.h>

#include <windows.h>

#include "platform/fs.h"
#include "platform/wide_win32.h"

namespace tarnwick {

namespace {

std::unexpected<Error> SystemFail(const char* call, const std::string& path, DWORD code = GetLastError()) {
  return Fail(std::string(call) + "('" + path + "'): " + win32::ErrorText(code));
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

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
bool BackslashIsSeparator() { return true; }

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

Result<MkdirOutcome> MakeDirectory(const std::string& path, std::uint32_t) {
  // Permission bits have no effect on Windows directories.
  if (CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return MkdirOutcome::Created;
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return MkdirOutcome::AlreadyExists;
  return SystemFail("mkdir", path, code);
}

Result<void> MakeDirectories(const std::string& path, std::uint32_t perms) {
  DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return SystemFail("mkdir", path, ERROR_DIRECTORY);
  }
  std::size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  std::size_t slash = path.find_last_of("\\/", end - 1);
  // Stop at a drive root ("C:\") or the start of a network path.
  if (slash != std::string::npos && slash > 0 && !(slash == 2 && path[1] == ':')) {
    if (auto parent = MakeDirectories(path.substr(0, slash), perms); !parent) return parent;
  }
  if (CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return {};
  DWORD code = GetLastError();
  attributes = GetFileAttributesW(win32::Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return SystemFail("mkdir", path, code);
}

Result<void> RenameFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return SystemFail("rename", from + "' to '" + to);
}

void RemoveFile(const std::string& path) { DeleteFileW(win32::Widen(path).c_str()); }

Result<FileInfo> LinkStat(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data))
    return SystemFail("lstat", path);
  FileInfo info;
  // Windows knows only the read-only attribute: files are 0666 or 0444,
  // directories 0777.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    info.mode = 0xA000 | 0777;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.mode = 0x4000 | 0777;
  } else {
    info.mode = 0x8000 | ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666);
  }
  info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // FILETIME counts 100 ns steps since 1601-01-01.
  std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  constexpr std::int64_t kEpochDifference = 11644473600;
  info.mtimeSeconds = static_cast<std::int64_t>(ticks / 10000000) - kEpochDifference;
  info.mtimeNanos = static_cast<std::uint32_t>(ticks % 10000000) * 100;
  return info;
}

Result<std::vector<std::string>> ListDirectory(const std::string& path) {
  std::string pattern = path;
  if (pattern.empty() || !IsSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(win32::Widen(pattern).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return SystemFail("opendir", path);
  std::vector<std::string> names;
  do {
    std::string name = win32::Narrow(entry.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(find, &entry));
  DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return SystemFail("readdir", path, code);
  return names;
}

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

Result<File> Open(const std::string& path, DWORD access, DWORD disposition, DWORD attributes,
                  Result<File> (*wrap)(HANDLE, const std::string&)) {
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return SystemFail("open", path);
  return wrap(h, path);
}

// Only the owner-write bit means anything on Windows: without it the file is
// created read-only.
DWORD CreationAttributes(std::uint32_t perms) {
  return (perms & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

}  // namespace

Result<File> File::OpenRead(const std::string& path) {
  return Open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
              [](HANDLE h, const std::string& p) -> Result<File> { return File(reinterpret_cast<std::intptr_t>(h), p); });
}

Result<File> File::CreateTruncate(const std::string& path, std::uint32_t perms) {
  return Open(path, GENERIC_WRITE, CREATE_ALWAYS, CreationAttributes(perms),
              [](HANDLE h, const std::string& p) -> Result<File> { return File(reinterpret_cast<std::intptr_t>(h), p); });
}

Result<File> File::CreateExclusive(const std::string& path, std::uint32_t perms) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, CreationAttributes(perms),
              [](HANDLE h, const std::string& p) -> Result<File> { return File(reinterpret_cast<std::intptr_t>(h), p); });
}

Result<std::size_t> File::Read(void* data, std::size_t size) {
  DWORD read = 0;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(AsHandle(handle_), data, chunk, &read, nullptr)) return SystemFail("read", path_);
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
    DWORD chunk = size - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - done);
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle_), out + done, chunk, &read, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return SystemFail("read", path_);
    }
    if (read == 0) break;
    done += read;
  }
  return done;
}

Result<void> File::WriteAll(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), in, chunk, &written, nullptr)) return SystemFail("write", path_);
    in += written;
    size -= written;
  }
  return {};
}

Result<std::uint64_t> File::Size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_), &size)) return SystemFail("fstat", path_);
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<void> File::Sync() {
  if (!FlushFileBuffers(AsHandle(handle_))) return SystemFail("fsync", path_);
  return {};
}

void File::Close() {
  if (handle_ >= 0) CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

}  // namespace tarnwick
