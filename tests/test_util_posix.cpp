/*
 * Implements the process and environment helpers of the suites on POSIX calls: temporary
 * directories, scoped changes of variables and time zone, and children run with their standard
 * streams on pipes. RunProcess starts its child through StartPipedChild, which takes the
 * environment from MergedEnvironment, then feeds input and collects output in one poll loop before
 * it reaps the child. The scoped classes change state shared by the whole process, so objects that
 * touch the same variable must nest.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "piped_child_posix.h"
#include "test_util.h"

extern char** environ;

namespace tarnwick::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl has to be writable and holds the real name
  // afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors go into ec because an exception leaving a destructor would end the test program.
  std::error_code ec;
  // Tests may leave read-only directories behind; make them writable first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are passed over, since permissions would follow them and change a directory outside
    // this tree. The bits are added before the increment, which is what descends into the
    // directory.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The walk yields what lies below path_ but not path_ itself.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedEnvironment::ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv, which may invalidate the pointer from getenv. A
    // variable set to nothing is saved as an empty string, an absent one as nullopt.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::optional<std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Overridden names are dropped here and added once below. One with nullopt isn't added again,
    // which is how it gets removed.
    if (!overrides.contains(entry.substr(0, entry.find('=')))) entries.push_back(entry);
  }
  for (const auto& [key, value] : overrides)
    if (value) entries.push_back(key + "=" + *value);
  return entries;
}

PipedChild StartPipedChild(const std::string& program, const std::vector<std::string>& args,
                           const PipedChildOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps these descriptors out of the child, where dup2 makes copies 0, 1 and 2
  // without the flag. A child holding in[1] itself would never see the end of its input.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  std::vector<std::string> envStrings = MergedEnvironment(options.env);
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  // The pointers lead into envStrings, which must stay unchanged until posix_spawn returns. argv
  // depends on argStrings in the same way.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argStrings.size() + 1);
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child changes directory before the exec, so a relative program path is looked up from
  // workDir.
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // An ignored signal stays ignored across exec, and RunProcess makes this process ignore SIGPIPE.
  if (options.defaultSigpipe) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  PipedChild child;
  int rc = ::posix_spawn(&child.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  // The child's ends are closed here too: while this process held out[1] or err[1], reading those
  // pipes would never reach the end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns the error number, so the message uses rc and not errno.
  if (rc != 0) {
    for (int fd : {in[1], out[0], err[0]}) ::close(fd);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  child.in = in[1];
  child.out = out[0];
  child.err = err[0];
  return child;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  const PipedChild child = StartPipedChild(program, args, {.env = options.env, .workDir = options.workDir});

  // Feed stdin and drain both outputs together so no pipe fills up.
  ProcessResult result;
  // A child that ends before reading its input (an early failure) must give
  // this process EPIPE, not kill it with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int inFd = child.in;
  if (options.stdinText.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen || inFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {child.out, POLLIN, 0};
    if (errOpen) fds[n++] = {child.err, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        // The write doesn't block and may take a part. If a pipe takes 65536 of 100000 bytes, the
        // other 34464 follow on later passes.
        ssize_t w = ::write(inFd, options.stdinText.data() + written, options.stdinText.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == options.stdinText.size()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      // A pipe that hung up is read as well: buffered bytes come out first, then 0 marks the end.
      if (r <= 0) {
        (fds[i].fd == child.out ? outOpen : errOpen) = false;
        continue;
      }
      (fds[i].fd == child.out ? result.out : result.err).append(buf, static_cast<size_t>(r));
    }
  }
  ::close(child.out);
  ::close(child.err);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit status 3 gives 3, and an end by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string NativePath(const std::string& buildPath) { return buildPath; }

ProcessResult RunTarnwick(const std::vector<std::string>& args, const ProcessOptions& options) {
  return RunProcess(TARNWICK_BINARY, args, options);
}

// tz_ is built before the body runs, so tzset reads the new value.
ScopedZone::ScopedZone(const char* tz) : tz_("TZ", tz) { ::tzset(); }

ScopedZone::Reread::~Reread() { ::tzset(); }

}  // namespace tarnwick::testing
