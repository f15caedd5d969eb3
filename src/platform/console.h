#pragma once

#include <string_view>

#include "core/error.h"
#include "core/text.h"

namespace tarnwick {

// Where run functions and Execute write their lines, and where the theme
// update reads the operator's key presses. Every byte the program writes
// passes here, as SafeText: outside text is escaped before it can reach the
// console. Tests substitute a capturing one.
class Console {
 public:
  virtual ~Console() = default;
  void Out(const SafeText& text) { Write(Stream::Out, text.view()); }
  void Err(const SafeText& text) { Write(Stream::Err, text.view()); }
  // One byte of standard input, kEndOfInput at end of input, or
  // kInterrupted when the operator pressed Ctrl-C at a Windows console while
  // it waited (POSIX ends the process by the signal instead); a failed read
  // is an error. Neither of the last two is ever taken for the end.
  virtual Result<int> ReadChar() = 0;
  static constexpr int kEndOfInput = -1;
  static constexpr int kInterrupted = -2;

  // A failure line ("✖ " and the message) on standard error, with control
  // characters in the message made visible. Every such line goes through here.
  void ReportFailure(std::string_view message) { Err(FailureLine(message)); }
  void ReportOwnFailure(const SafeText& message) { Err(OwnFailureLine(message)); }

 protected:
  enum class Stream { Out, Err };
  // Writes the bytes as they stand, unbuffered, so output of this process
  // and of its child processes keeps the order of the steps.
  virtual void Write(Stream stream, std::string_view bytes) = 0;
};

// The process's own standard streams.
Console& SystemConsole();

}  // namespace tarnwick
