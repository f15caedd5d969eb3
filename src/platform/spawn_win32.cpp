/*
 * Starts a child whose two output streams share one pipe, reads that pipe on the calling thread
 * until it ends, and only then waits for the process. Reading first matters: a child blocked on a
 * full pipe would never exit. The sink therefore runs inside RunChild, before the exit status is
 * known.
 */
#include <windows.h>

#include "core/text.h"
#include "platform/spawn.h"
#include "platform/wide_win32.h"

namespace tarnwick {

Result<ChildExit> RunChild(const std::string& program, std::span<const std::string> argv, const ChildLineSink& sink) {
  // The child gets the null device so it never waits on the console; its
  // output goes to one pipe that only we read, so it reaches the console only
  // through the sink.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (nullInput == INVALID_HANDLE_VALUE) return Fail("CreateFile('NUL'): " + win32::ErrorText(GetLastError()));
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    DWORD code = GetLastError();
    CloseHandle(nullInput);
    return Fail("CreatePipe(): " + win32::ErrorText(code));
  }
  // Both ends were created inheritable, but the child needs only the write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  // Kept in a variable because CreateProcessW may write to this buffer.
  std::wstring commandLine = win32::Widen(WindowsCommandLine(argv));
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessW(win32::Widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info);
  // Taken before the CloseHandle calls, which could replace the error.
  DWORD code = GetLastError();
  CloseHandle(nullInput);
  // While this process held a write end, ReadFile would never see the pipe end.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return Fail("CreateProcess('" + Shown(program) + "'): " + win32::ErrorText(code));
  }
  ChildLineSplitter lines(ChildStream::Out, sink, /*dropCarriageReturn=*/true);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) lines.Take(buffer, got);
  lines.End();
  CloseHandle(readEnd);
  // The pipe can end before the process does, and the exit code is final only afterwards.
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
