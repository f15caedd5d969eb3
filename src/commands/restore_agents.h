#pragma once

#include <cstdint>
#include <string>

#include "cli/command.h"

namespace tarnwick::commands {

// The values of restore-agents' flags, filled by the parser and read by the
// run function.
namespace restore_flags {
extern std::int64_t hours;
extern bool execute;
extern std::string oracleHost;
extern std::int64_t oraclePort;
extern std::string oracleUser;
extern std::string oraclePassword;
extern std::string oracleServiceName;
extern std::string dunmoorUrl;
extern std::string dunmoorUsername;
extern std::string dunmoorPassword;
}  // namespace restore_flags

// Registers restore-agents with its flags and attaches it to the root.
void InitRestoreAgents(cli::Command& root);

}  // namespace tarnwick::commands
