#pragma once

#include <span>
#include <string>

#include "cli/command.h"
#include "platform/console.h"

namespace tarnwick::cli {

// Gives the root the commands the parser provides by itself: `help`,
// `completion` with one subcommand per shell, and the hidden completion
// request commands that the completion scripts call.
void AttachBuiltins(Command& root);

}  // namespace tarnwick::cli
