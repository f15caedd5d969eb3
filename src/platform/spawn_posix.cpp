#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/text.h"
#include "platform/spawn.h"

extern char** environ;

namespace tarnwick {

namespace {

// Reads both pipes until the child has closed them, handing lines on.
void Drain(int outFd, int errFd, const ChildLineSink& sink) {
  ChildLineSplitter out(ChildStream::Out, sink), err(ChildStream::Err, sink);
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  ChildLineSplitter* splitters[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        splitters[i]->End();
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      splitters[i]->Take(buffer, static_cast<std::size_t>(n));
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
}

// Starts the program with the null device as its input and the two write
// ends as its output; 0, or the error number.
int Spawn(const std::string& program, char* const* args, int outFd, int errFd, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return rc;
  // The child gets the null device so it never waits on the console, and
  // pipes for its output, which reaches the console only through the sink.
  int rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  // The child starts with the default SIGPIPE and SIGXFSZ actions, which
  // this process ignores for its own writes.
  posix_spawnattr_t attributes;
  bool haveAttributes = rc == 0 && (rc = posix_spawnattr_init(&attributes)) == 0;
  if (haveAttributes) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  if (rc == 0) rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args, environ);
  if (haveAttributes) posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// How the child ended, once it has.
Result<ChildExit> WaitChild(pid_t pid, const std::string& program) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail("waitpid('" + Shown(program) + "'): " + std::strerror(errno));
  }
  ChildExit exit;
  if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
    const char* name = ::strsignal(exit.signal);
    exit.signalName = name ? name : "unknown signal";
  } else {
    exit.status = static_cast<std::uint32_t>(WEXITSTATUS(status));
  }
  return exit;
}

}  // namespace

Result<ChildExit> RunChild(const std::string& program, std::span<const std::string> argv, const ChildLineSink& sink) {
  std::vector<std::string> words(argv.begin(), argv.end());
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return Fail(std::string("pipe(): ") + std::strerror(errno));
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return Fail(std::string("pipe(): ") + std::strerror(err));
  }
  pid_t pid = 0;
  const int rc = Spawn(program, args.data(), outPipe[1], errPipe[1], pid);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return Fail("posix_spawn('" + Shown(program) + "'): " + std::strerror(rc));
  }
  Drain(outPipe[0], errPipe[0], sink);
  return WaitChild(pid, program);
}

}  // namespace tarnwick
