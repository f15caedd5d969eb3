#pragma once
// A child process driven through pipes while it runs: read its standard
// output up to a line, act, then answer on its standard input. For runs that
// wait on the operator.

#include <string>
#include <vector>

#include <sys/types.h>

#include "test_util.h"

namespace tarnwick::testing {

class InteractiveProcess {
 public:
  // Starts the program (argv[0] is added) with the environment overrides.
  InteractiveProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env = {});
  ~InteractiveProcess();
  InteractiveProcess(const InteractiveProcess&) = delete;
  InteractiveProcess& operator=(const InteractiveProcess&) = delete;

  // Reads until standard output holds the text (or the child closes it, or a
  // minute passes, which only guards the suite against a hang). Returns
  // whether the text was seen; Out() holds everything read so far.
  bool WaitForOutput(const std::string& text);
  void Write(const std::string& text);
  // Closes the reading end of the child's standard output, as `| head` does.
  void CloseOutput();
  pid_t Pid() const { return pid_; }
  // Stops the child where it is (SIGSTOP) and returns once it has stopped, so
  // a test can look at its work in progress without racing it; false when
  // the child ended first. Resume() lets it go on (SIGCONT), and a signal
  // sent in between is delivered then.
  bool Hold();
  void Resume();
  // Closes standard input, drains both outputs and waits for the end.
  ProcessResult Finish();

  const std::string& Out() const { return out_; }
  pid_t pid() const { return pid_; }
  const std::string& Err() const { return err_; }

 private:
  // One round of reading; false when both outputs are closed or time is up.
  bool Pump(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1, outFd_ = -1, errFd_ = -1;
  std::string out_, err_;
};

}  // namespace tarnwick::testing
