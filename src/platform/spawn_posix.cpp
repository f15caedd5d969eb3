#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/text.h"
#include "platform/spawn.h"

extern char** environ;

namespace tarnwick {

Result<ChildExit> RunChild(const std::string& program, std::span<const std::string> argv) {
  std::vector<std::string> words(argv.begin(), argv.end());
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
    return Fail("posix_spawn('" + Shown(program) + "'): " + std::strerror(rc));
  // The child gets the null device so it never waits on the console.
  int rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The child starts with the default SIGPIPE action, which this process
  // ignores for its own writes.
  posix_spawnattr_t attributes;
  bool haveAttributes = rc == 0 && (rc = posix_spawnattr_init(&attributes)) == 0;
  if (haveAttributes) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid = 0;
  if (rc == 0) rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  if (haveAttributes) posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Fail("posix_spawn('" + Shown(program) + "'): " + std::strerror(rc));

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

}  // namespace tarnwick
