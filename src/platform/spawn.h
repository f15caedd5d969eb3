#pragma once
// Child processes that share the program's console.

#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"
#include "platform/exec_search.h"

namespace tarnwick {

// How a child process ended.
struct ChildExit {
  std::uint32_t status = 0;  // the exit status, when no signal ended it
  int signal = 0;            // the signal that ended it (POSIX), or 0
  std::string signalName;    // the system's name for that signal
};

// Starts the program at the given path (no search is made here) with argv as
// its arguments, argv[0] first, each one reaching it as one argument. The child
// inherits the environment, the current directory, standard output and
// standard error; its standard input is the null device. Waits for its end
// without a time limit. Fails only when it cannot be started.
Result<ChildExit> RunChild(const std::string& program, std::span<const std::string> argv);

}  // namespace tarnwick
