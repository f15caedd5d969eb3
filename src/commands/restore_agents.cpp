#include "commands/restore_agents.h"

#include <chrono>
#include <memory>

#include "commands/password_sources.h"
#include "commands/restore_run.h"
#include "core/text.h"
#include "db/oracle.h"
#include "http/ca_file.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace tarnwick::commands {

namespace {

constexpr std::string_view kDunmoorPasswordVariable = "TARNWICK_DUNMOOR_PASSWORD";
constexpr std::string_view kOraclePasswordVariable = "TARNWICK_ORACLE_PASSWORD";

void WipePasswords(RestoreSettings& settings) {
  for (std::optional<std::string>* value : {&settings.dunmoorPasswordFrom.value, &settings.oraclePasswordFrom.value})
    if (*value) Wipe(**value);
  Wipe(settings.dunmoorPassword);
  Wipe(settings.oracle.password);
}

// What the command line names outside itself, read or checked before the
// run starts, so that a refusal comes before anything is sent.
bool PrepareInputs(RestoreSettings& settings, Console& console) {
  // Checked first: no password is asked for a run that cannot start.
  if (settings.caCert) {
    if (std::optional<std::string> problem = http::CaFileProblem(*settings.caCert)) {
      WipePasswords(settings);
      console.ReportFailure("--cacert " + Quote(*settings.caCert) + ": " + *problem);
      return false;
    }
  }
  Result<void> passwords =
      ResolvePasswords({"dunmoor-password", kDunmoorPasswordVariable,
                        "Dunmoor password: ", settings.dunmoorPasswordFrom, settings.dunmoorPassword},
                       {"oracle-password", kOraclePasswordVariable, "Oracle password: ", settings.oraclePasswordFrom,
                        settings.oracle.password},
                       console, SystemPasswordReaders());
  if (!passwords) {
    WipePasswords(settings);
    console.ReportFailure(passwords.error().message);
    return false;
  }
  return true;
}

int restore(RestoreSettings& settings, Console& console) {
  if (!PrepareInputs(settings, console)) return 1;
  RestoreEnvironment environment{
      [](db::ConnectParams&& params) { return db::OpenOracleDatabase(std::move(params)); },
      [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }, console,
      [] { return InterruptWatch::Received(); },
      [](std::chrono::milliseconds delay) { return InterruptWatch::Wait(delay); }};
  if (settings.caCert) environment.http.caFile = *settings.caCert;
  return RunRestore(settings, environment);
}

}  // namespace

std::unique_ptr<cli::Command> NewRestoreAgentsCommand(RestoreAgentsRun run) {
  auto [cmd, s] = cli::NewCommandWithValues<RestoreSettings>(
      "restore-agents", "Restore unassigned and deleted Agents in Dunmoor.",
      "Restore unassigned and deleted Agents in Dunmoor.\nDunmoor User credentials should be for the Admin user.\n\n"
      "Each password is taken from the first of: its flag; its -file flag; the environment variable\n"
      "TARNWICK_DUNMOOR_PASSWORD or TARNWICK_ORACLE_PASSWORD; a prompt, when standard input is a terminal.",
      std::move(run));
  cmd->AddIntFlag(s.hours, "hours", 1, "Number of hours to look back for unassigned and deleted agents.");
  cmd->AddBoolFlag(s.execute, "execute", false,
                   "Without this flag, command will only lookup unassigned and deleted Agents and outputs "
                   "information to the terminal. Acts like a dry-run.");
  cmd->AddStringFlag(s.oracle.host, "oracle-host", "", "Host of the Oracle database. Example: 'hostname'.");
  cmd->AddIntFlag(s.oracle.port, "oracle-port", 1521, "Port of the Oracle database. Example: '1521'.");
  cmd->AddStringFlag(s.oracle.user, "oracle-user", "",
                     "Username to connect to the Oracle database. Example: 'username'.");
  cmd->AddStringFlag(s.oraclePasswordFrom.value, "oracle-password",
                     "Password to connect to the Oracle database. Example: 'password'. Better kept off the command "
                     "line: see --oracle-password-file.");
  cmd->AddStringFlag(s.oracle.serviceName, "oracle-service-name", "",
                     "Service name of the Oracle database. Example: 'service_name'.");
  cmd->AddStringFlag(s.dunmoorUrl, "dunmoor-url", "",
                     "URL to the Dunmoor API. Example: 'https://dunmoor.example.com'.");
  cmd->AddStringFlag(s.dunmoorUsername, "dunmoor-username", "",
                     "Username to authenticate with the Dunmoor API. Example: 'username'.");
  cmd->AddStringFlag(s.dunmoorPasswordFrom.value, "dunmoor-password",
                     "Password to authenticate with the Dunmoor API. Example: 'password'. Better kept off the command "
                     "line: see --dunmoor-password-file.");
  // The passwords' other sources and the private CA.
  cmd->AddStringFlag(s.dunmoorPasswordFrom.file, "dunmoor-password-file",
                     "File whose first line is the Dunmoor password, readable by its owner only; '-' reads standard "
                     "input.");
  cmd->AddStringFlag(s.oraclePasswordFrom.file, "oracle-password-file",
                     "File whose first line is the Oracle password, readable by its owner only; '-' reads standard "
                     "input.");
  cmd->AddStringFlag(s.caCert, "cacert",
                     "PEM file of the certificates to trust for the Dunmoor API and an HTTPS proxy, instead of the "
                     "system's.");
  for (const char* name : {"dunmoor-password-file", "oracle-password-file", "cacert"}) cmd->MarkFilename(name);
  cmd->MarkGivenElsewhere("dunmoor-password",
                          [&s] { return PasswordGivenElsewhere(kDunmoorPasswordVariable, s.dunmoorPasswordFrom); });
  cmd->MarkGivenElsewhere("oracle-password",
                          [&s] { return PasswordGivenElsewhere(kOraclePasswordVariable, s.oraclePasswordFrom); });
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
  cmd->MarkSecret("dunmoor-url", cli::Secret::UrlPassword);
  for (const char* name : {"oracle-host", "oracle-user", "oracle-password", "oracle-service-name", "dunmoor-url",
                           "dunmoor-username", "dunmoor-password"}) {
    cmd->MarkRequired(name);
  }
  return std::move(cmd);
}

void InitRestoreAgents(cli::Command& root) { root.AddCommand(NewRestoreAgentsCommand(restore)); }

}  // namespace tarnwick::commands
