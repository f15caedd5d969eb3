#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string_view>

#include "platform/process.h"
#include "platform/wide_win32.h"

namespace tarnwick {

std::optional<std::string> ParentExecutableName() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  bool haveParent = false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      haveParent = true;
      break;
    }
  }
  std::optional<std::string> name;
  if (haveParent) {
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == parent) {
        name = win32::Narrow(entry.szExeFile);
        break;
      }
    }
  }
  CloseHandle(snapshot);
  return name;
}

void ExitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

void SleepSeconds(int seconds) { ::Sleep(static_cast<DWORD>(seconds) * 1000); }

std::vector<std::string> ProcessArguments(int, char**) {
  // argv holds the arguments in the ANSI code page; the wide command line
  // keeps every character.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(win32::Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

void BlankProcessArguments(int, char**, std::span<const std::string> args, std::span<const ArgumentRange> ranges) {
  // GetCommandLineW points at the command line in the process parameters,
  // which is what other processes read; the quoting of the words makes exact
  // positions hard to map back, so each secret is found as text, in order.
  wchar_t* line = GetCommandLineW();
  if (!line) return;
  std::wstring_view view(line);
  std::size_t from = 0;
  for (const ArgumentRange& range : ranges) {
    if (range.argument >= args.size()) continue;
    const std::string& word = args[range.argument];
    if (range.offset >= word.size()) continue;
    const std::wstring secret = win32::Widen(std::string_view(word).substr(range.offset, range.length));
    if (secret.empty()) continue;
    std::size_t at = view.find(secret, from);
    if (at == std::wstring_view::npos) at = view.find(secret);
    if (at == std::wstring_view::npos) continue;
    std::fill_n(line + at, secret.size(), L'*');
    from = at + secret.size();
  }
}

}  // namespace tarnwick
