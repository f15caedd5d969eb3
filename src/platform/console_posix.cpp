#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/console.h"

namespace tarnwick {
namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console is no reason to stop the run
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

class PosixConsole final : public Console {
 public:
  // A reader that goes away (`| head`) must not end the run half way through
  // its work: with SIGPIPE ignored, the write fails with EPIPE instead, and
  // the line is dropped. A file-size limit likewise makes a write fail with
  // EFBIG ("File too large") instead of ending the process mid-write.
  PosixConsole() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
  }

  Result<int> ReadChar() override {
    unsigned char c;
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n == 1) return c;
      if (n == 0) return -1;
      if (errno == EINTR) continue;
      return Fail(std::string("read('/dev/stdin'): ") + std::strerror(errno));
    }
  }

 protected:
  void Write(Stream stream, std::string_view bytes) override {
    WriteAll(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO, bytes);
  }
};

}  // namespace

Console& SystemConsole() {
  static PosixConsole console;
  return console;
}

}  // namespace tarnwick
