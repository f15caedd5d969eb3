#pragma once

#include <string_view>

#include "core/error.h"
#include "core/text.h"

namespace tarnwick {

// Where run functions and the parser write their lines, and where the theme
// update reads the operator's key presses. Tests substitute a capturing one.
class Console {
 public:
  virtual ~Console() = default;
  // Writes the text as it stands, unbuffered, so output of this process and of
  // its child processes keeps the order of the steps.
  virtual void Out(std::string_view text) = 0;
  virtual void Err(std::string_view text) = 0;
  // One byte of standard input, or -1 at end of input; a failed read is an
  // error, so it is never taken for the end.
  virtual Result<int> ReadChar() = 0;

  // A failure line ("✖ " and the message) on standard error, with control
  // characters in the message made visible. Every such line goes through here.
  void ReportFailure(std::string_view message) { Err(FailureLine(message)); }
  void ReportOwnFailure(std::string_view message) { Err(OwnFailureLine(message)); }
};

// The process's own standard streams.
Console& SystemConsole();

}  // namespace tarnwick
