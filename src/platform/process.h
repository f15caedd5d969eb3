#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

// The executable file name (without directory) of the parent process, or
// nothing when it cannot be learnt. Used to detect a start from the desktop
// shell, which only happens on Windows.
std::optional<std::string> ParentExecutableName();

// Ends the process at once with the status; nothing is cleaned up.
[[noreturn]] void ExitProcess(int status);

void SleepSeconds(int seconds);

// Keeps the process's memory, which holds passwords from here on, out of
// core dumps and away from debuggers of the same user (Linux:
// PR_SET_DUMPABLE 0). Nothing to do elsewhere.
void KeepSecretsOutOfDumps();

}  // namespace tarnwick

namespace tarnwick {
// The process's arguments as UTF-8, without the program name. On Windows the
// wide command line is used and argv ignored.
std::vector<std::string> ProcessArguments(int argc, char** argv);
}  // namespace tarnwick

namespace tarnwick {
// Part of one argument of the list ProcessArguments returns.
struct ArgumentRange {
  std::size_t argument;
  std::size_t offset;
  std::size_t length;
};

// Overwrites those parts of the process's own command line, the copy that the
// system shows to other processes (/proc/<pid>/cmdline, process lists), so a
// secret given as an argument is not left there for the whole run. args is
// what ProcessArguments returned for the same argc and argv.
void BlankProcessArguments(int argc, char** argv, std::span<const std::string> args,
                           std::span<const ArgumentRange> ranges);
}  // namespace tarnwick
