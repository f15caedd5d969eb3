#pragma once
// Clean-up of a half-written file when the operator interrupts the program.
// Elsewhere an interruption keeps the system's own behaviour: the process
// ends at once and leaves everything else as it was.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// While it lives, an interruption (SIGINT, SIGTERM, SIGHUP or SIGQUIT on
// POSIX; Ctrl-C, Ctrl-Break or closing the console on Windows) removes the
// file it guards and then ends the process as the interruption itself
// would: by the signal on POSIX, so a shell reports 130, 143, 129 or 131. A signal that was
// ignored when the guard was made (nohup) stays ignored. One guard at a time.
class RemoveOnInterrupt {
 public:
  // In place from here on; nothing to remove until Create has made a file.
  RemoveOnInterrupt();
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

  // Runs `create`, which makes a file and returns its path (or nothing when
  // it made none), and guards that path. An interruption that comes while
  // `create` runs waits until the path is guarded, so there is no moment at
  // which the file exists unguarded. Only the calling thread may run then.
  void Create(const std::function<std::optional<std::string>()>& create);

 private:
  std::string path_;
};

// The signals an InterruptWatch reports, by the numbers POSIX gives them;
// Windows reports its console events as one of the two.
inline constexpr int kSigint = 2;
inline constexpr int kSigterm = 15;

// The name of a signal InterruptWatch::Received reported ("SIGINT",
// "SIGTERM"), or "signal N" for any other number.
inline std::string SignalName(int signal) {
  if (signal == kSigint) return "SIGINT";
  if (signal == kSigterm) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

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

  // The signal received (kSigint or kSigterm; on Windows Ctrl-C counts as
  // kSigint and the others as kSigterm), or 0.
  static int Received();
  // Sleeps for the delay or until a signal arrives; false when one did.
  static bool Wait(std::chrono::milliseconds delay);
};

}  // namespace tarnwick
