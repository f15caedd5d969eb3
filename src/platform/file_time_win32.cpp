#include <windows.h>

#include "core/text.h"
#include "platform/file_time.h"
#include "platform/wide_win32.h"

namespace tarnwick {

Result<void> SetModifiedTime(const std::string& path, std::int64_t unixSeconds, std::uint32_t nanos) {
  // Writing attributes is allowed on a read-only file; the reparse point is
  // opened as itself, and a directory needs backup semantics to open at all.
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return Fail("open('" + Shown(path) + "'): " + win32::ErrorText(code));
  }
  // FILETIME counts 100 ns steps since 1601-01-01; earlier instants clamp to it.
  constexpr std::int64_t kEpochDifference = 11644473600;
  std::int64_t since1601 = unixSeconds + kEpochDifference;
  std::uint64_t ticks = since1601 < 0 ? 0 : static_cast<std::uint64_t>(since1601) * 10000000 + nanos / 100;
  FILETIME modified{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  BOOL ok = SetFileTime(h, nullptr, nullptr, &modified);
  DWORD code = GetLastError();
  CloseHandle(h);
  if (ok) return {};
  return Fail("SetFileTime('" + Shown(path) + "'): " + win32::ErrorText(code));
}

}  // namespace tarnwick
