#pragma once

#include <functional>
#include <memory>

#include "cli/command.h"
#include "commands/restore_run.h"
#include "platform/console.h"

namespace tarnwick::commands {

// What restore-agents does with its flags' values: the flags fill the run's
// settings directly, so the passwords have no other copy to wipe.
using RestoreAgentsRun = std::function<int(RestoreSettings&, Console&)>;

// The restore-agents command with its flags, whose values reach run: settings
// of its own, so that every tree parses from the defaults.
std::unique_ptr<cli::Command> NewRestoreAgentsCommand(RestoreAgentsRun run);

// Registers restore-agents, running the restore, and attaches it to the root.
void InitRestoreAgents(cli::Command& root);

}  // namespace tarnwick::commands
