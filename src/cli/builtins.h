#pragma once

#include <span>
#include <string>

#include "cli/command.h"
#include "platform/console.h"

namespace tarnwick::cli {

// Gives the root the commands the parser provides by itself: `help`,
// `completion` with one subcommand per shell, and, when the first word asks
// for it, the hidden completion request command.
void AttachBuiltins(Command& root, std::span<const std::string> args, Console& console);

}  // namespace tarnwick::cli
