#include "commands/operator_wait.h"

#include <gtest/gtest.h>

namespace tarnwick::commands {
namespace {

// Serves a fixed input and counts how much of it was read.
class ScriptedConsole final : public Console {
 public:
  explicit ScriptedConsole(std::string input) : input_(std::move(input)) {}
  Result<int> ReadChar() override {
    if (pos_ == input_.size()) {
      if (interruptAtEnd_) {
        ++interruptedReads_;
        return kInterrupted;
      }
      return failAtEnd_ ? Result<int>(Fail("read('/dev/stdin'): Input/output error")) : kEndOfInput;
    }
    return static_cast<unsigned char>(input_[pos_++]);
  }
  size_t pos_ = 0;
  bool failAtEnd_ = false;
  bool interruptAtEnd_ = false;  // Ctrl-C at a console once the input is read
  int interruptedReads_ = 0;

 protected:
  void Write(Stream, std::string_view) override {}

 private:
  std::string input_;
};

TEST(OperatorWaitTest, NewlineOrEndOfInputAfterWhiteSpaceContinues) {
  const std::pair<std::string, size_t> cases[] = {
      {"\n", 1},
      {"\r\n", 2},
      {" \t\v\f\r\n", 6},
      {"", 0},                                                                 // end of input
      {"   ", 3},                                                              // white space, then end of input
      {"\nrest", 1},                                                           // nothing after the line feed is read
      {"\xC2\x85\xC2\xA0\n", 5},                                               // U+0085, U+00A0
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\n", 10},                          // U+1680, U+2000, U+200A
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80\n", 16},  // U+2028 2029 202F 205F 3000
  };
  for (const auto& [input, consumed] : cases) {
    ScriptedConsole console(input);
    auto r = WaitForNewline(console);
    ASSERT_TRUE(r.has_value()) << "input " << testing::PrintToString(input);
    EXPECT_EQ(*r, OperatorAnswer::Enter) << testing::PrintToString(input);
    EXPECT_EQ(console.pos_, consumed) << testing::PrintToString(input);
  }
}

TEST(OperatorWaitTest, AnythingElseIsExpectedNewline) {
  const std::pair<std::string, size_t> cases[] = {
      {"y\n", 1},  // the rest of the line stays unread
      {"  no\n", 3},
      {"\xE2\x80\x8B\n", 3},  // U+200B is not white space
      {"\xC2\xA1\n", 2},      // U+00A1
      {"\xC2", 1},            // cut short
      {"\xFF\n", 1},          // not UTF-8
      {"\xC2\n", 2},          // a line feed inside a broken sequence is no line feed
      {"\xC0\x8A", 1},        // the overlong form of a line feed is no line feed
      {"\xE0\x80\x8A", 3},    // nor is its three-byte form
      {"\xED\xA0\x80\n", 3},  // a surrogate is not a character
  };
  for (const auto& [input, consumed] : cases) {
    ScriptedConsole console(input);
    auto r = WaitForNewline(console);
    ASSERT_FALSE(r.has_value()) << testing::PrintToString(input);
    EXPECT_EQ(r.error().message, "expected newline");
    EXPECT_EQ(console.pos_, consumed) << testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace tarnwick::commands

namespace tarnwick::commands {
namespace {

TEST(OperatorWaitTest, AFailedReadIsAnErrorNotTheEnd) {
  ScriptedConsole console(" ");
  console.failAtEnd_ = true;
  auto r = WaitForNewline(console);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "read('/dev/stdin'): Input/output error");
}

}  // namespace
}  // namespace tarnwick::commands

namespace tarnwick::commands {
namespace {

// Ctrl-C at a console ends the read with nothing in it; that is the
// operator stopping the run, never the end of input that lets it go on.
TEST(OperatorWaitTest, CtrlCAtThePromptIsAnInterruption) {
  for (const std::string input : {"", " \t", "\r", "\xC2"}) {  // "\xC2": inside a character
    ScriptedConsole console(input);
    console.interruptAtEnd_ = true;
    auto r = WaitForNewline(console);
    ASSERT_TRUE(r.has_value()) << testing::PrintToString(input);
    EXPECT_EQ(*r, OperatorAnswer::Interrupted) << testing::PrintToString(input);
    EXPECT_EQ(console.interruptedReads_, 1) << "read on after the interruption";
  }
}

}  // namespace
}  // namespace tarnwick::commands
