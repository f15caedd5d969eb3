/*
 * Defines the restore-agents command line and ties it to the real database, clock and interrupt
 * signal. InitRestoreAgents attaches the command to the root with restore as its run function;
 * parsing fills a RestoreSettings through the bound flags, and restore passes it with the live
 * functions to RunRestore, whose result it returns. As the run function is a parameter, the same
 * flags can be parsed with another one in its place.
 */
#include "commands/restore_agents.h"

#include <chrono>
#include <memory>

#include "commands/restore_run.h"
#include "db/oracle.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace tarnwick::commands {

namespace {

int restore(RestoreSettings& settings, Console& console) {
  // The system clock's tick differs between platforms, so the time is cast to nanoseconds, the
  // unit the journal and the report take. Both the check for an interrupt and the delay go through
  // InterruptWatch.
  RestoreEnvironment environment{
      [](db::ConnectParams&& params) { return db::OpenOracleDatabase(std::move(params)); },
      [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }, console,
      [] { return InterruptWatch::Received(); },
      [](std::chrono::milliseconds delay) { return InterruptWatch::Wait(delay); }};
  return RunRestore(settings, environment);
}

}  // namespace

std::unique_ptr<cli::Command> NewRestoreAgentsCommand(RestoreAgentsRun run) {
  // s is the settings object that run later receives. Each Add call below ties a flag to one of
  // its fields.
  auto [cmd, s] = cli::NewCommandWithValues<RestoreSettings>(
      "restore-agents", "Restore unassigned and deleted Agents in Dunmoor.",
      "Restore unassigned and deleted Agents in Dunmoor.\nDunmoor User credentials should be for the Admin user.",
      std::move(run));
  cmd->AddIntFlag(s.hours, "hours", 1, "Number of hours to look back for unassigned and deleted agents.");
  // Off by default, so leaving the flag out gives the dry run.
  cmd->AddBoolFlag(s.execute, "execute", false,
                   "Without this flag, command will only lookup unassigned and deleted Agents and outputs "
                   "information to the terminal. Acts like a dry-run.");
  cmd->AddStringFlag(s.oracle.host, "oracle-host", "", "Host of the Oracle database. Example: 'hostname'.");
  // The usual Oracle listener port is a working default, so this flag is not among the required
  // ones below.
  cmd->AddIntFlag(s.oracle.port, "oracle-port", 1521, "Port of the Oracle database. Example: '1521'.");
  cmd->AddStringFlag(s.oracle.user, "oracle-user", "",
                     "Username to connect to the Oracle database. Example: 'username'.");
  cmd->AddStringFlag(s.oracle.password, "oracle-password", "",
                     "Password to connect to the Oracle database. Example: 'password'.");
  cmd->AddStringFlag(s.oracle.serviceName, "oracle-service-name", "",
                     "Service name of the Oracle database. Example: 'service_name'.");
  cmd->AddStringFlag(s.dunmoorUrl, "dunmoor-url", "",
                     "URL to the Dunmoor API. Example: 'https://dunmoor.example.com'.");
  cmd->AddStringFlag(s.dunmoorUsername, "dunmoor-username", "",
                     "Username to authenticate with the Dunmoor API. Example: 'username'.");
  cmd->AddStringFlag(s.dunmoorPassword, "dunmoor-password", "",
                     "Password to authenticate with the Dunmoor API. Example: 'password'.");
  // The structured outputs beside the text report.
  cmd->AddStringFlag(s.logFile, "log-file",
                     "With --execute, append a JSON record of each change made on the server, and of the run's "
                     "start and end, to this file. Example: 'restore-agents.log'.");
  cmd->MarkFilename("log-file");
  cmd->AddStringFlag(s.output, "output", "text",
                     "Form of the report on standard output: 'text' or 'json' (one JSON document).");
  cmd->AddStringFlag(s.only, "only",
                     "Restrict the run to these instance IDs among the agents found. Example: '101,102'.");
  // Their values are starred in the process list as soon as parsing is over.
  cmd->MarkSecret("oracle-password", cli::Secret::Whole);
  cmd->MarkSecret("dunmoor-password", cli::Secret::Whole);
  // A URL can carry a password in its user-info, so it gets a mode of its own instead of Whole.
  cmd->MarkSecret("dunmoor-url", cli::Secret::UrlPassword);
  // Hours, port, execute and output have usable defaults, and the log file and the ID restriction
  // are optional, so none of them is listed.
  for (const char* name : {"oracle-host", "oracle-user", "oracle-password", "oracle-service-name", "dunmoor-url",
                           "dunmoor-username", "dunmoor-password"}) {
    cmd->MarkRequired(name);
  }
  // cmd is a structured binding, which a return does not move by itself, and a unique_ptr cannot
  // be copied; without the move this does not compile.
  return std::move(cmd);
}

void InitRestoreAgents(cli::Command& root) { root.AddCommand(NewRestoreAgentsCommand(restore)); }

}  // namespace tarnwick::commands
