#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "platform/secret_input.h"

namespace tarnwick {
namespace {

constexpr std::array kTerminatingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal's settings before echo was turned off, for the handler that
// puts them back when a signal ends the process mid-prompt; a signal handler
// reaches nothing but globals.
struct termios savedTerminal {};

void RestoreTerminalAndRedeliver(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::unexpected<Error> SystemFail(const char* call, int err) {
  return Fail(std::string(call) + "('standard input'): " + std::strerror(err));
}

}  // namespace

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

Result<std::optional<std::string>> ReadLineWithoutEcho(const std::function<void()>& ask) {
  if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return SystemFail("tcgetattr", errno);
  std::array<struct sigaction, kTerminatingSignals.size()> before{};
  struct sigaction restore {};
  restore.sa_handler = RestoreTerminalAndRedeliver;
  sigemptyset(&restore.sa_mask);
  for (std::size_t i = 0; i < kTerminatingSignals.size(); ++i)
    ::sigaction(kTerminatingSignals[i], &restore, &before[i]);
  struct termios quiet = savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  std::optional<std::string> line;
  int readError = 0;
  // What was typed before the prompt is dropped, as it was not asked for.
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    readError = errno;
  } else {
    ask();
    std::string typed;
    for (;;) {
      char c = 0;
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        readError = errno;
        break;
      }
      if (n == 0) break;
      if (c == '\n') {
        line = std::move(typed);
        break;
      }
      typed.push_back(c);
    }
    // Input ended inside a line: what was typed is not taken.
    if (!line) Wipe(typed);
    // What is typed ahead from here on stays for the next read.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  }
  for (std::size_t i = 0; i < kTerminatingSignals.size(); ++i) ::sigaction(kTerminatingSignals[i], &before[i], nullptr);
  if (readError != 0) {
    if (line) Wipe(*line);
    return SystemFail("read", readError);
  }
  return line;
}

Result<std::optional<std::uint32_t>> ReadableByOthers(File& file) {
  Result<FileInfo> info = file.Stat();
  if (!info) return std::unexpected(info.error());
  const std::uint32_t permissions = info->mode & 0777;
  if ((permissions & 0044) == 0) return std::nullopt;
  return permissions;
}

bool EnvironmentHas(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }

std::optional<std::string> TakeEnvironment(const std::string& name) {
  // Every entry of the name, since a parent may pass one twice; getenv's
  // value is the first.
  std::vector<char*> values;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=')
      values.push_back(*entry + name.size() + 1);
  if (values.empty()) return std::nullopt;
  std::string taken(values.front());
  ::unsetenv(name.c_str());
  // unsetenv only drops the entries from environ; the text stays where it
  // was, in the block the kernel shows as /proc/<pid>/environ when the
  // variable came with the process.
  for (char* value : values) std::memset(value, 0, std::strlen(value));
  return taken;
}

}  // namespace tarnwick
