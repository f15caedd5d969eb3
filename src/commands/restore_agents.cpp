#include "commands/restore_agents.h"

#include <chrono>
#include <memory>

#include "commands/restore_run.h"
#include "core/text.h"
#include "db/oracle.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace tarnwick::commands {

namespace {

int restore(RestoreAgentsFlags& flags, Console& console) {
  RestoreSettings settings{flags.hours,
                           flags.execute,
                           db::ConnectParams{flags.oracleHost, flags.oraclePort, flags.oracleServiceName,
                                             flags.oracleUser, flags.oraclePassword},
                           flags.dunmoorUrl,
                           flags.dunmoorUsername,
                           flags.dunmoorPassword};
  // The run holds the only copies from here on, and wipes them once used.
  Wipe(flags.oraclePassword);
  Wipe(flags.dunmoorPassword);
  RestoreEnvironment environment{
      [](db::ConnectParams&& params) { return db::OpenOracleDatabase(std::move(params)); },
      [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }, console,
      [] { return InterruptWatch::Received(); },
      [](std::chrono::milliseconds delay) { return InterruptWatch::Wait(delay); }};
  return RunRestore(settings, environment);
}

}  // namespace

std::unique_ptr<cli::Command> NewRestoreAgentsCommand(RestoreAgentsRun run) {
  auto flags = std::make_shared<RestoreAgentsFlags>();
  auto cmd = std::make_unique<cli::Command>(
      "restore-agents", "Restore unassigned and deleted Agents in Dunmoor.",
      "Restore unassigned and deleted Agents in Dunmoor.\nDunmoor User credentials should be for the Admin user.",
      cli::RunWithValues(flags, std::move(run)));
  RestoreAgentsFlags& f = *flags;
  cmd->AddIntFlag(f.hours, "hours", 1, "Number of hours to look back for unassigned and deleted agents.");
  cmd->AddBoolFlag(f.execute, "execute", false,
                   "Without this flag, command will only lookup unassigned and deleted Agents and outputs "
                   "information to the terminal. Acts like a dry-run.");
  cmd->AddStringFlag(f.oracleHost, "oracle-host", "", "Host of the Oracle database. Example: 'hostname'.");
  cmd->AddIntFlag(f.oraclePort, "oracle-port", 1521, "Port of the Oracle database. Example: '1521'.");
  cmd->AddStringFlag(f.oracleUser, "oracle-user", "",
                     "Username to connect to the Oracle database. Example: 'username'.");
  cmd->AddStringFlag(f.oraclePassword, "oracle-password", "",
                     "Password to connect to the Oracle database. Example: 'password'.");
  cmd->AddStringFlag(f.oracleServiceName, "oracle-service-name", "",
                     "Service name of the Oracle database. Example: 'service_name'.");
  cmd->AddStringFlag(f.dunmoorUrl, "dunmoor-url", "",
                     "URL to the Dunmoor API. Example: 'https://dunmoor.example.com'.");
  cmd->AddStringFlag(f.dunmoorUsername, "dunmoor-username", "",
                     "Username to authenticate with the Dunmoor API. Example: 'username'.");
  cmd->AddStringFlag(f.dunmoorPassword, "dunmoor-password", "",
                     "Password to authenticate with the Dunmoor API. Example: 'password'.");
  // Their values are starred in the process list as soon as parsing is over.
  cmd->MarkSecret("oracle-password", cli::Secret::Whole);
  cmd->MarkSecret("dunmoor-password", cli::Secret::Whole);
  cmd->MarkSecret("dunmoor-url", cli::Secret::UrlPassword);
  for (const char* name : {"oracle-host", "oracle-user", "oracle-password", "oracle-service-name", "dunmoor-url",
                           "dunmoor-username", "dunmoor-password"}) {
    cmd->MarkRequired(name);
  }
  return cmd;
}

void InitRestoreAgents(cli::Command& root) { root.AddCommand(NewRestoreAgentsCommand(restore)); }

}  // namespace tarnwick::commands
