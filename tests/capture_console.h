#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace tarnwick::testing {

// Records what a run writes and serves standard input from a string.
class CaptureConsole final : public Console {
 public:
  explicit CaptureConsole(std::string input = {}) : input_(std::move(input)) {}
  Result<int> ReadChar() override { return next_ < input_.size() ? static_cast<unsigned char>(input_[next_++]) : -1; }

  std::string out, err, both;
  // Called after each write, for a test that acts at a given line.
  std::function<void(std::string_view bytes)> onWrite;

 protected:
  void Write(Stream stream, std::string_view bytes) override {
    (stream == Stream::Out ? out : err).append(bytes);
    both.append(bytes);
    if (onWrite) onWrite(bytes);
  }

 private:
  std::string input_;
  size_t next_ = 0;
};

}  // namespace tarnwick::testing
