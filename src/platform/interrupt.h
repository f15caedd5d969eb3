#pragma once
// Clean-up of a half-written file when the operator interrupts the program.
// Elsewhere an interruption keeps the system's own behaviour: the process
// ends at once and leaves everything else as it was.

#include <string>

namespace tarnwick {

// While it lives, an interruption (SIGINT, SIGTERM, SIGHUP or SIGQUIT on
// POSIX; Ctrl-C, Ctrl-Break or closing the console on Windows) removes the
// file at the path and then ends the process as the interruption itself
// would: by the signal on POSIX, so a shell reports 130, 143, 129 or 131. A signal that was
// ignored when the guard was made (nohup) stays ignored. One guard at a time.
class RemoveOnInterrupt {
 public:
  explicit RemoveOnInterrupt(std::string path);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

 private:
  std::string path_;
};

}  // namespace tarnwick
