#include <windows.h>

#include "core/text.h"
#include "platform/spawn.h"
#include "platform/wide_win32.h"

namespace tarnwick {

Result<ChildExit> RunChild(const std::string& program, std::span<const std::string> argv) {
  // The child gets the null device so it never waits on the console; its
  // output goes to ours.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (nullInput == INVALID_HANDLE_VALUE) return Fail("CreateFile('NUL'): " + win32::ErrorText(GetLastError()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring commandLine = win32::Widen(WindowsCommandLine(argv));
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessW(win32::Widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info);
  DWORD code = GetLastError();
  CloseHandle(nullInput);
  if (!started) return Fail("CreateProcess('" + Shown(program) + "'): " + win32::ErrorText(code));
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  ChildExit exit;
  exit.status = status;
  return exit;
}

}  // namespace tarnwick
