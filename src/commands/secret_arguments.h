#pragma once
// The secrets among the program's arguments, hidden once the parser has
// taken them.

#include <span>
#include <string>

#include "platform/process.h"

namespace tarnwick::commands {

// Stars the parts of the arguments that the parser took as secret values
// (the values of --oracle-password and --dunmoor-password, the password in
// the user-info of --dunmoor-url), so that the copy of the arguments shows
// what the blanked process list shows.
void StarSecretArguments(std::span<std::string> args, std::span<const ArgumentRange> secrets);

}  // namespace tarnwick::commands
