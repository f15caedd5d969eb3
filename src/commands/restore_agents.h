#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/command.h"
#include "platform/console.h"

namespace tarnwick::commands {

// The values of restore-agents' flags, as the parser leaves them for the run.
// Each field holds its flag's default from registration on.
struct RestoreAgentsFlags {
  std::int64_t hours = 0;
  bool execute = false;
  std::string oracleHost;
  std::int64_t oraclePort = 0;
  std::string oracleUser;
  std::string oraclePassword;
  std::string oracleServiceName;
  std::string dunmoorUrl;
  std::string dunmoorUsername;
  std::string dunmoorPassword;
};

// What restore-agents does with its flags' values; it may take the
// passwords out of them.
using RestoreAgentsRun = std::function<int(RestoreAgentsFlags&, Console&)>;

// The restore-agents command with its flags, whose values reach run: a
// values struct of its own, so that every tree parses from the defaults.
std::unique_ptr<cli::Command> NewRestoreAgentsCommand(RestoreAgentsRun run);

// Registers restore-agents, running the restore, and attaches it to the root.
void InitRestoreAgents(cli::Command& root);

}  // namespace tarnwick::commands
