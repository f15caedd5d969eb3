// The passwords given to tarnwick.exe, as another process sees its command
// line: read from the process parameters of the running program.
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "local_http_server.h"
#include "platform/wide_win32.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The command line of another process, as process lists read it.
std::wstring RemoteCommandLine(HANDLE process) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  if (!query || query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) return {};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &read) ||
      !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &read))
    return {};
  std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(), parameters.CommandLine.Length, &read))
    return {};
  return line;
}

// Starts tarnwick.exe with the arguments against a login that never
// answers, so the run waits in its first request, and returns its command
// line as another process reads it once the secret has left it (or after
// 30 s).
std::string CommandLineWhileWaiting(const std::string& arguments, const char* secret) {
  std::wstring commandLine = win32::Widen("\"" + NativePath(TARNWICK_BINARY) + "\" " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &child)) {
    ADD_FAILURE() << "tarnwick.exe did not start: error " << GetLastError();
    return {};
  }
  // The program blanks its command line once it has copied its arguments.
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    seen = win32::Narrow(RemoteCommandLine(child.hProcess));
    if (seen.find(secret) == std::string::npos && seen.find("--oracle-user") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  TerminateProcess(child.hProcess, 1);
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return seen;
}

TEST(ProcessListWin32, PasswordsLeaveTheCommandLine) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply::Hang(); });
  const std::string seen = CommandLineWhileWaiting(
      "restore-agents --oracle-host db --oracle-user reader --oracle-password oracle-secret "
      "--oracle-service-name ORCL --dunmoor-url http://admin:url-secret@127.0.0.1:" +
          std::to_string(server.Port()) + " --dunmoor-username admin --dunmoor-password=dunmoor-secret",
      "dunmoor-secret");
  EXPECT_THAT(seen, HasSubstr("--oracle-user reader"));
  for (const char* secret : {"oracle-secret", "dunmoor-secret", "url-secret"}) {
    EXPECT_THAT(seen, Not(HasSubstr(secret)));
  }
  EXPECT_THAT(seen, HasSubstr("http://admin:**********@127.0.0.1:"));
}

TEST(ProcessListWin32, OnlyTheWordsTakenAsPasswordsAreStarred) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply::Hang(); });
  // A quoted password holding an escaped quote, the "=" form, and a user
  // name that reads like a flag: the parser takes "--dunmoor-password" as
  // the user name and TopSecret9 as the password.
  const std::string seen = CommandLineWhileWaiting(
      "restore-agents --oracle-host db --oracle-user ORC --oracle-password \"pa\\\"ss-word\" "
      "--oracle-service-name ORCL --dunmoor-url http://127.0.0.1:" +
          std::to_string(server.Port()) +
          " --dunmoor-username --dunmoor-password --dunmoor-password TopSecret9 --oracle-password=ORC",
      "TopSecret9");
  EXPECT_THAT(seen, Not(HasSubstr("TopSecret9")));
  EXPECT_THAT(seen, Not(HasSubstr("ss-word")));
  EXPECT_THAT(seen, HasSubstr("--oracle-user ORC --oracle-password \"**\\********\""));
  EXPECT_THAT(seen, HasSubstr("--dunmoor-username --dunmoor-password --dunmoor-password ********** "));
  EXPECT_THAT(seen, HasSubstr("--oracle-password=***"));
  EXPECT_THAT(seen, HasSubstr("--oracle-service-name ORCL"));
}

}  // namespace
}  // namespace tarnwick::testing
