#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "core/text.h"
#include "platform/secret_input.h"
#include "platform/wide_win32.h"

namespace tarnwick {
namespace {

// The console's input mode before echo was turned off, for the handler that
// puts it back when Ctrl-C or Ctrl-Break ends the process mid-prompt: the
// mode belongs to the console, which outlives the process.
std::atomic<DWORD> savedMode{0};

BOOL WINAPI RestoreModeOnControl(DWORD) {
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedMode.load());
  return FALSE;  // the system's handling goes on and ends the process
}

void WipeWide(std::wstring& text) {
  SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

}  // namespace

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

Result<std::optional<std::string>> ReadLineWithoutEcho(const std::function<void()>& ask) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return Fail("GetConsoleMode(standard input): " + win32::ErrorText(GetLastError()));
  savedMode.store(mode);
  SetConsoleCtrlHandler(RestoreModeOnControl, TRUE);
  const DWORD quiet = (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(input, quiet)) {
    const DWORD code = GetLastError();
    SetConsoleCtrlHandler(RestoreModeOnControl, FALSE);
    return Fail("SetConsoleMode(standard input): " + win32::ErrorText(code));
  }
  ask();
  std::wstring typed;
  std::optional<std::string> line;
  DWORD failure = ERROR_SUCCESS;
  for (;;) {
    wchar_t unit = 0;
    DWORD read = 0;
    if (!ReadConsoleW(input, &unit, 1, &read, nullptr)) {
      failure = GetLastError();
      break;
    }
    // Nothing read (Ctrl-C) or Ctrl+Z: no line was given.
    if (read == 0 || unit == 0x1A) break;
    if (unit == L'\n') {
      if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
      line = win32::Narrow(typed);
      break;
    }
    typed.push_back(unit);
  }
  WipeWide(typed);
  SetConsoleMode(input, mode);
  SetConsoleCtrlHandler(RestoreModeOnControl, FALSE);
  if (failure != ERROR_SUCCESS) {
    if (line) Wipe(*line);
    return Fail("ReadConsole(standard input): " + win32::ErrorText(failure));
  }
  return line;
}

Result<std::optional<std::uint32_t>> ReadableByOthers(File&) { return std::nullopt; }

bool EnvironmentHas(const std::string& name) {
  return GetEnvironmentVariableW(win32::Widen(name).c_str(), nullptr, 0) != 0 ||
         GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

std::optional<std::string> TakeEnvironment(const std::string& name) {
  const std::wstring wideName = win32::Widen(name);
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD length = size == 0 ? 0 : GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  std::string taken = win32::Narrow(value);
  WipeWide(value);
  // The process's block, which CreateProcess hands to children, and the C
  // runtime's copy of it.
  SetEnvironmentVariableW(wideName.c_str(), nullptr);
  _wputenv_s(wideName.c_str(), L"");
  return taken;
}

}  // namespace tarnwick
