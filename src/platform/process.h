#pragma once

#include <optional>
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

}  // namespace tarnwick

namespace tarnwick {
// The process's arguments as UTF-8, without the program name. On Windows the
// wide command line is used and argv ignored.
std::vector<std::string> ProcessArguments(int argc, char** argv);
}  // namespace tarnwick
