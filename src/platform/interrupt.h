#pragma once
// Clean-up of a half-written file when the operator interrupts the program.
// Elsewhere an interruption keeps the system's own behaviour: the process
// ends at once and leaves everything else as it was.

#include <chrono>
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

// While it lives, SIGINT and SIGTERM (Ctrl-C, Ctrl-Break or closing the
// console on Windows) no longer end the process: the signal is recorded,
// and the owner asks for it between its steps and ends as it sees fit. A
// signal that was ignored when the watch was made (nohup) stays ignored.
// One watch at a time, never beside a RemoveOnInterrupt.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The signal received (SIGINT 2 or SIGTERM 15; on Windows Ctrl-C counts
  // as 2 and the others as 15), or 0.
  static int Received();
  // Sleeps for the delay or until a signal arrives; false when one did.
  static bool Wait(std::chrono::milliseconds delay);
};

}  // namespace tarnwick
