#include "commands/restore_agents.h"

#include <chrono>
#include <memory>

#include "commands/restore_run.h"
#include "core/text.h"
#include "db/oracle.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace tarnwick::commands {

namespace restore_flags {
std::int64_t hours;
bool execute;
std::string oracleHost;
std::int64_t oraclePort;
std::string oracleUser;
std::string oraclePassword;
std::string oracleServiceName;
std::string dunmoorUrl;
std::string dunmoorUsername;
std::string dunmoorPassword;
}  // namespace restore_flags

namespace {

int restore(cli::Command&, std::span<const std::string>, Console& console) {
  using namespace restore_flags;
  RestoreSettings settings{hours,
                           execute,
                           db::ConnectParams{oracleHost, oraclePort, oracleServiceName, oracleUser, oraclePassword},
                           dunmoorUrl,
                           dunmoorUsername,
                           dunmoorPassword};
  // The run holds the only copies from here on, and wipes them once used.
  Wipe(oraclePassword);
  Wipe(dunmoorPassword);
  RestoreEnvironment environment{
      [](db::ConnectParams&& params) { return db::OpenOracleDatabase(std::move(params)); },
      [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }, console,
      [] { return InterruptWatch::Received(); },
      [](std::chrono::milliseconds delay) { return InterruptWatch::Wait(delay); }};
  return RunRestore(settings, environment);
}

}  // namespace

void InitRestoreAgents(cli::Command& root) {
  using namespace restore_flags;
  auto cmd = std::make_unique<cli::Command>(
      "restore-agents", "Restore unassigned and deleted Agents in Dunmoor.",
      "Restore unassigned and deleted Agents in Dunmoor.\nDunmoor User credentials should be for the Admin user.",
      restore);
  cmd->AddIntFlag(hours, "hours", 1, "Number of hours to look back for unassigned and deleted agents.");
  cmd->AddBoolFlag(execute, "execute", false,
                   "Without this flag, command will only lookup unassigned and deleted Agents and outputs "
                   "information to the terminal. Acts like a dry-run.");
  cmd->AddStringFlag(oracleHost, "oracle-host", "", "Host of the Oracle database. Example: 'hostname'.");
  cmd->AddIntFlag(oraclePort, "oracle-port", 1521, "Port of the Oracle database. Example: '1521'.");
  cmd->AddStringFlag(oracleUser, "oracle-user", "", "Username to connect to the Oracle database. Example: 'username'.");
  cmd->AddStringFlag(oraclePassword, "oracle-password", "",
                     "Password to connect to the Oracle database. Example: 'password'.");
  cmd->AddStringFlag(oracleServiceName, "oracle-service-name", "",
                     "Service name of the Oracle database. Example: 'service_name'.");
  cmd->AddStringFlag(dunmoorUrl, "dunmoor-url", "", "URL to the Dunmoor API. Example: 'https://dunmoor.example.com'.");
  cmd->AddStringFlag(dunmoorUsername, "dunmoor-username", "",
                     "Username to authenticate with the Dunmoor API. Example: 'username'.");
  cmd->AddStringFlag(dunmoorPassword, "dunmoor-password", "",
                     "Password to authenticate with the Dunmoor API. Example: 'password'.");
  // Their values are starred in the process list as soon as parsing is over.
  cmd->MarkSecret("oracle-password", cli::Secret::Whole);
  cmd->MarkSecret("dunmoor-password", cli::Secret::Whole);
  cmd->MarkSecret("dunmoor-url", cli::Secret::UrlPassword);
  for (const char* name : {"oracle-host", "oracle-user", "oracle-password", "oracle-service-name", "dunmoor-url",
                           "dunmoor-username", "dunmoor-password"}) {
    cmd->MarkRequired(name);
  }
  root.AddCommand(std::move(cmd));
}

}  // namespace tarnwick::commands
