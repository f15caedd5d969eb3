#pragma once

#include "core/error.h"
#include "platform/console.h"

namespace tarnwick::commands {

// Waits for the operator's Enter: reads standard input one character at a
// time and returns at the first line feed or at end of input, skipping white
// space before it (so a console's carriage return does no harm). Any other
// character fails with "expected newline", leaving the rest of the line
// unread; nothing after the line feed is read either. Ctrl-C at the prompt
// is an interruption, which the caller ends the run for, never an Enter.
enum class OperatorAnswer { Enter, Interrupted };
Result<OperatorAnswer> WaitForNewline(Console& console);

}  // namespace tarnwick::commands
