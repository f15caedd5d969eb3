#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace tarnwick::testing {

// Records what a run writes and serves standard input from a string.
class CaptureConsole final : public Console {
 public:
  explicit CaptureConsole(std::string input = {}) : input_(std::move(input)) {}
  void Out(std::string_view text) override {
    out.append(text);
    both.append(text);
  }
  void Err(std::string_view text) override {
    err.append(text);
    both.append(text);
  }
  Result<int> ReadChar() override { return next_ < input_.size() ? static_cast<unsigned char>(input_[next_++]) : -1; }

  std::string out, err, both;

 private:
  std::string input_;
  size_t next_ = 0;
};

}  // namespace tarnwick::testing
