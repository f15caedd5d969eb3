#pragma once
// Where the secrets stand among the program's arguments, so that they can be
// blanked in the command line that other processes see.

#include <span>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tarnwick::commands {

// The values of --oracle-password and --dunmoor-password and the password in
// the user-info of --dunmoor-url, wherever they are given ("--flag value" or
// "--flag=value"), up to "--". A word that only looks like such a flag's value
// is blanked too: hiding a little more than needed costs nothing.
std::vector<ArgumentRange> SecretArgumentRanges(std::span<const std::string> args);

}  // namespace tarnwick::commands
