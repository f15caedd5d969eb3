/*
 * Answers questions about the host through wide Win32 calls, widening names and paths going in and
 * narrowing text coming out, with failures reported as ordinary return values.
 */
#include <windows.h>

#include <bit>
#include <cstdint>

#include "platform/host.h"
#include "platform/wide_win32.h"

namespace tarnwick {

std::optional<std::string> GetEnvironment(const std::string& name) {
  std::wstring wideName = win32::Widen(name);
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // The sizing call counted the terminating null and this one does not: "abc" gives size 4, then
  // length 3.
  value.resize(length);
  return win32::Narrow(value);
}

bool IsExecutableFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

PathFlavor HostPathFlavor() { return PathFlavor::Windows; }

unsigned AvailableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
  // One set bit per processor, so a mask of 0b1011 gives 3.
  return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

std::string_view ExecutableSuffix() { return ".exe"; }

std::string CurrentUserName() {
  wchar_t name[257];
  DWORD size = 257;
  if (!::GetUserNameW(name, &size) || size == 0) return "unknown";
  // On success size includes the terminating null, which the view must leave out.
  return win32::Narrow(std::wstring_view(name, size - 1));
}

}  // namespace tarnwick
