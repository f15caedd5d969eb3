#pragma once
// Where the secrets stand among the program's arguments, so that they can be
// blanked in the command line that other processes see.

#include <span>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tarnwick::commands {

// The values of the secret flags (--oracle-password, --dunmoor-password and
// the password in the user-info of --dunmoor-url) exactly as the command-line
// parser takes them, "--flag value" or "--flag=value": the words it consumed
// as their values, nothing else. Parses the arguments against a fresh command
// tree, writing nothing.
std::vector<ArgumentRange> SecretArgumentRanges(std::span<const std::string> args);

}  // namespace tarnwick::commands
