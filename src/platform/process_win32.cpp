#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string_view>

#include "platform/command_line.h"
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

// Windows writes no core dump of a console program on its own.
void KeepSecretsOutOfDumps() {}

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
  // which is what other processes read. Each secret is found where the
  // rules of CommandLineToArgvW, which gave args, took its characters from.
  wchar_t* line = GetCommandLineW();
  if (!line) return;
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  auto* text = reinterpret_cast<char16_t*>(line);
  const std::vector<std::vector<std::size_t>> words = WindowsArgumentPositions(std::u16string_view(text));
  for (const ArgumentRange& range : ranges) {
    if (range.argument >= args.size() || range.argument >= words.size()) continue;
    const std::string& word = args[range.argument];
    if (range.offset >= word.size()) continue;
    // The range counts UTF-8 bytes; the line holds UTF-16 code units.
    const std::size_t begin = win32::Widen(std::string_view(word).substr(0, range.offset)).size();
    const std::size_t length = win32::Widen(std::string_view(word).substr(range.offset, range.length)).size();
    const std::vector<std::size_t>& positions = words[range.argument];
    for (std::size_t i = begin; i < begin + length && i < positions.size(); ++i) text[positions[i]] = u'*';
  }
}

}  // namespace tarnwick
