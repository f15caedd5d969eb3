/*
 * Runs a child program with its standard streams on pipes, so a test can talk to it while it runs.
 * Output moves through Pump(), which WaitForOutput() and Finish() call in a loop and which appends
 * what it reads to out_ and err_. A descriptor of -1 marks a closed stream, and a pid_ of -1 a
 * child already collected. Finish() comes last, since it closes the child's input and clears pid_.
 */
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "interactive_process.h"
#include "piped_child_posix.h"
#include "test_util.h"

namespace tarnwick::testing {

InteractiveProcess::InteractiveProcess(const std::string& program, const std::vector<std::string>& args,
                                       const std::map<std::string, std::optional<std::string>>& env) {
  // A child that ends early must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // The child gets the default SIGPIPE action, as from a shell, not the
  // ignored one of this process.
  const PipedChild child = StartPipedChild(program, args, {.env = env, .defaultSigpipe = true});
  pid_ = child.pid;
  in_ = child.in;
  outFd_ = child.out;
  errFd_ = child.err;
}

InteractiveProcess::~InteractiveProcess() {
  // After Finish() pid_ is -1, so no signal goes to a process that may have been given the same
  // number since.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {in_, outFd_, errFd_})
    if (fd >= 0) ::close(fd);
}

// True means something happened and the caller should look again: data, the end of a stream or an
// interrupted poll. False means the time ran out, polling failed or both streams are closed.
bool InteractiveProcess::Pump(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0) return false;
  int ready = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return false;
  char buf[4096];
  for (int i = 0; i < n; ++i) {
    // poll() reports POLLHUP and POLLERR unasked, so a stream's end gets here too and shows as a
    // read of 0.
    if (!fds[i].revents) continue;
    // A reference to the member, so that the -1 below marks the stream closed for later calls.
    int& fd = fds[i].fd == outFd_ ? outFd_ : errFd_;
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) {
      ::close(fd);
      fd = -1;
      continue;
    }
    (&fd == &outFd_ ? out_ : err_).append(buf, static_cast<size_t>(r));
  }
  return true;
}

bool InteractiveProcess::WaitForOutput(const std::string& text) {
  // One fixed deadline for the whole wait: output that does not match cannot extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (out_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return out_.find(text) != std::string::npos;
  }
  return true;
}

bool InteractiveProcess::Hold() {
  if (::kill(pid_, SIGSTOP) != 0) return false;
  // WNOWAIT: an end that came first stays for Finish() to collect.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  // False when the child ended instead of stopping; WEXITED above keeps that case from waiting
  // forever.
  return info.si_code == CLD_STOPPED;
}

void InteractiveProcess::Resume() { ::kill(pid_, SIGCONT); }

void InteractiveProcess::CloseOutput() {
  if (outFd_ >= 0) ::close(outFd_);
  outFd_ = -1;
}

void InteractiveProcess::Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(in_, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // the child is gone; Finish() shows why
    }
    done += static_cast<size_t>(w);
  }
}

ProcessResult InteractiveProcess::Finish() {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  // Drained before waitpid(), because a child blocked on a full pipe would never exit.
  while (Pump(60000)) {
  }
  ProcessResult result;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // The shell's convention for a death by signal: SIGKILL, 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = out_;
  result.err = err_;
  return result;
}

}  // namespace tarnwick::testing
