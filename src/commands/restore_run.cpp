#include "commands/restore_run.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "agents/agent_lookup.h"
#include "api/dunmoor_api.h"
#include "api/secret_text.h"
#include "commands/instance_ids.h"
#include "commands/restore_journal.h"
#include "commands/restore_report.h"
#include "core/text.h"
#include "db/oracle_connect.h"
#include "http/client.h"
#include "http/date.h"
#include "http/url.h"
#include "platform/append_file.h"
#include "platform/host.h"
#include "platform/interrupt.h"
#include "platform/process.h"

namespace tarnwick::commands {
namespace {

using agents::AgentDB;
using api::DunmoorApplication;

SafeText DisplayText(const AgentDB& agent) {
  if (agent.aliasName == agent.name) return SafeText::Shown(agent.name);
  return SafeText::Shown(agent.aliasName) + " (" + SafeText::Shown(agent.name) + ")";
}

std::string DisplayName(const AgentDB& agent) { return std::string(DisplayText(agent).view()); }

// The first application in the server's order wins when IDs repeat.
const DunmoorApplication* FindApplication(const std::vector<DunmoorApplication>& applications, std::int64_t id) {
  for (const DunmoorApplication& application : applications) {
    if (application.ID == id) return &application;
  }
  return nullptr;
}

AgentCounts Count(const std::vector<AgentDB>& list) {
  AgentCounts counts;
  counts.total = static_cast<std::int64_t>(list.size());
  for (const AgentDB& agent : list) ++(agent.isDeleted ? counts.deleted : counts.unassigned);
  return counts;
}

std::string Decimal(std::int64_t value) { return std::to_string(value); }

// A value of the agent's history that cannot be read (NULL, a fraction)
// is a fault of that agent's rows: the operator has to find them, so the
// message names the agent. A failed statement is the database's and is
// shown as it came.
Error HistoryError(const AgentDB& agent, const agents::LookupFailure& failure) {
  if (failure.kind != agents::LookupFault::Row) return failure;
  return Error{"agent " + DisplayName(agent) + " (instance " + Decimal(agent.agentInstanceID) +
               "): " + failure.message};
}

// A fatal failure: its report line's label and the operation's message.
struct Fatal {
  std::string label;
  Error error;
};

// One run's state and its steps, in the order RunRestore takes them.
class Restore {
 public:
  Restore(RestoreSettings& settings, const RestoreEnvironment& environment, RestoreReport& report)
      : settings_(settings),
        environment_(environment),
        console_(environment.console),
        report_(report),
        client_(environment.http, [this] { return requestsInterruptible_ && Interrupted() != 0; }) {}
  // Whichever way the run ends, the passwords do not outlive it.
  ~Restore() {
    Wipe(settings_.dunmoorPassword);
    Wipe(settings_.oracle.password);
  }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

  // Refused before anything is sent, so neither server sees a password that
  // was changed on the way, the login goes nowhere but the API's path, and
  // a database setting that cannot work does not wait for the login and the
  // applications to be found out.
  std::optional<Fatal> CheckSettings() {
    if (auto problem = api::SecretTextProblem("dunmoor-password", settings_.dunmoorPassword))
      return Fatal{"Error connecting to Dunmoor", Error{*problem}};
    if (auto problem = api::BaseUrlProblem(settings_.dunmoorUrl))
      return Fatal{"Error connecting to Dunmoor", Error{*problem}};
    if (auto problem = api::SecretTextProblem("oracle-password", settings_.oracle.password))
      return Fatal{"Error connecting to Oracle", Error{*problem}};
    if (Result<std::string> target = db::OracleConnectString(settings_.oracle); !target)
      return Fatal{"Error connecting to Oracle", target.error()};
    if (settings_.only) {
      Result<std::vector<std::int64_t>> ids = ParseInstanceIds(*settings_.only);
      if (!ids) return Fatal{"Error in --only", ids.error()};
      only_ = std::move(*ids);
    }
    // Opened before the login, so a record that cannot be kept is known
    // before anything is sent. A dry run changes nothing and keeps none.
    if (settings_.logFile && settings_.execute) {
      Result<std::unique_ptr<AppendFile>> file = OpenAppendFile(*settings_.logFile);
      if (!file) return Fatal{"Error opening the log file", file.error()};
      journal_ = std::make_unique<RestoreJournal>(
          std::move(*file),
          JournalContext{NewRunId(), CurrentUserName(), http::WithoutUserInfo(settings_.dunmoorUrl),
                         settings_.dunmoorUsername},
          environment_.now);
      journal_->Start(settings_.hours);
    }
    return std::nullopt;
  }

  std::optional<Fatal> ConnectToDunmoor() {
    // Not a failure: the operator may mean it, inside a trusted network.
    if (http::IsCleartextToAnotherHost(settings_.dunmoorUrl))
      console_.Err("Warning: --dunmoor-url is plain http://, so the Dunmoor password will be sent unencrypted.\n");
    Result<std::string> token =
        api::GetDunmoorBearerToken(client_, settings_.dunmoorUsername, settings_.dunmoorPassword, settings_.dunmoorUrl);
    // Sent, or refused: either way it is not needed again.
    Wipe(settings_.dunmoorPassword);
    if (!token) return Fatal{"Error connecting to Dunmoor", token.error()};
    token_ = std::move(*token);
    Out("✓ Connected to Dunmoor with username and password.");

    auto applications = api::GetApplications(client_, settings_.dunmoorUrl, token_);
    if (!applications) return Fatal{"Error getting applications from Dunmoor", applications.error()};
    applications_ = std::move(*applications);
    return std::nullopt;
  }

  std::optional<Fatal> ConnectToOracle() {
    auto database = environment_.openDatabase(std::move(settings_.oracle));
    if (!database) return Fatal{"Error connecting to Oracle", database.error()};
    database_ = std::move(*database);
    Out("✓ Connected to Oracle Database.");
    return std::nullopt;
  }

  std::optional<Fatal> ReadCandidates() {
    auto candidates = agents::GetUnassignedAndDeletedAgents(*database_);
    if (!candidates) {
      bool row = candidates.error().kind == agents::LookupFault::Row;
      return Fatal{row ? "Error scanning row" : "Error querying Oracle", candidates.error()};
    }
    // An instance is one agent however many rows name it: the first row
    // stands for it, in the lists and in the execute loop.
    std::set<std::int64_t> seen;
    for (AgentDB& agent : *candidates) {
      if (seen.insert(agent.agentInstanceID).second) candidates_.push_back(std::move(agent));
    }
    // The database is logged in to by now.
    Wipe(settings_.oracle.password);
    AgentCounts all = Count(candidates_);
    report_.Candidates(all);
    Out("✓ Total unassigned and deleted Agents in Dunmoor: " + SafeText::Number(all.total));
    Out("  - Deleted agents: " + SafeText::Number(all.deleted));
    Out("  - Unassigned agents: " + SafeText::Number(all.unassigned));
    Out("✓ Looking back " + SafeText::Number(settings_.hours) + " hour(s) for unassigned and deleted agents.");
    return std::nullopt;
  }

  // Keeps the candidates whose history says they lost their application
  // within the window.
  std::optional<Fatal> KeepRecentlyUnassigned() {
    report_.Window(settings_.hours, environment_.now());
    for (AgentDB& agent : candidates_) {
      std::expected<agents::History, agents::LookupFailure> history = agents::LookupAgentHistory(*database_, agent);
      if (!history) return Fatal{"Error querying Oracle", HistoryError(agent, history.error())};
      // An agent without a usable history has nowhere to go back to.
      if (*history == agents::History::Missing) continue;
      if (agents::WasUnassignedWithinHours(agent, settings_.hours, environment_.now())) kept_.push_back(agent);
    }
    AgentCounts recent = Count(kept_);
    report_.Kept(recent);
    Out("✓ Total Agents without an Application assigned in the last " + SafeText::Number(settings_.hours) +
        " hour(s): " + SafeText::Number(recent.total));
    Out("  - Deleted agents: " + SafeText::Number(recent.deleted));
    Out("  - Unassigned agents: " + SafeText::Number(recent.unassigned));
    return std::nullopt;
  }

  // Narrows the kept agents to the ids of --only, in the kept order; an id
  // that was not kept is named and left, as the operator may have reviewed
  // a list that has changed since.
  void SelectOnly() {
    if (!only_) return;
    std::vector<std::int64_t> notKept;
    for (std::int64_t id : *only_) {
      auto isId = [id](const AgentDB& agent) { return agent.agentInstanceID == id; };
      if (std::none_of(kept_.begin(), kept_.end(), isId)) {
        notKept.push_back(id);
        Out("Instance " + SafeText::Number(id) + " given in --only is not among the agents to restore.");
      }
    }
    std::erase_if(kept_, [this](const AgentDB& agent) {
      return std::find(only_->begin(), only_->end(), agent.agentInstanceID) == only_->end();
    });
    report_.Only(*only_, notKept);
  }

  bool NothingToRestore() const { return kept_.empty(); }

  void ListKept() {
    Out("✓ Agents to restore:");
    for (const AgentDB& agent : kept_) {
      const DunmoorApplication* application = FindApplication(applications_, agent.lastKnownApplicationID);
      report_.Listed(agent, application);
      Out("  - Name: " + DisplayText(agent));
      Out("    Status: " + (agent.isDeleted ? SafeText("Deleted") : SafeText("Unassigned")));
      Out("    Previous Application assignment: " +
          (application ? SafeText::Shown(application->Name)
                       : SafeText("Application is not available in the Dunmoor. It was deleted")));
    }
  }

  // Undeletes and reassigns each kept agent; one agent's failure is reported
  // and the next one is tried, unless the server refused the credentials,
  // could not be reached three times in a row, or the operator interrupted
  // the run. Returns the exit status.
  int RestoreKept() {
    // The interruption reaches into the request under way from here on.
    requestsInterruptible_ = true;
    RestoreTally& tally = tally_.emplace();
    std::optional<std::string> stop;
    for (const AgentDB& agent : kept_) {
      if (stop || Interrupted()) {
        ++tally.notAttempted;
        report_.Outcome(agent.agentInstanceID, AgentResult::NotAttempted, {});
        continue;
      }
      Outcome outcome = RestoreOne(agent);
      switch (outcome.result) {
        case AgentResult::Restored:
          ++(agent.isDeleted ? tally.restoredDeleted : tally.restoredUnassigned);
          ++tally.restored;
          break;
        case AgentResult::Skipped:
        case AgentResult::NotAttempted:
          ++tally.notAttempted;
          break;
        case AgentResult::Failed:
        case AgentResult::Interrupted:
          ++tally.failed;
          break;
      }
      report_.Outcome(agent.agentInstanceID, outcome.result, outcome.detail);
      if (outcome.stop) stop = std::move(outcome.stop);
      ReportJournalWriteError();
    }
    const int signal = Interrupted();
    if (stop) ReportFailure(*stop);
    if (!stop && !signal) {
      Out("");
      Out("✓ Done");
    }
    Out("");
    Out("✓ Restored " + SafeText::Number(tally.restoredUnassigned) + " unassigned and " +
        SafeText::Number(tally.restoredDeleted) + " deleted Agents.");
    // A run that ends with the interruption line ends with the signal's
    // status, also when the signal came after the last answer.
    const bool endsInterrupted = signal && !stop;
    if (endsInterrupted) ReportFailure("Interrupted by " + SignalName(signal) + "; no further request was sent.");
    const bool everyAgent = tally.failed == 0 && tally.notAttempted == 0;
    if (!everyAgent)
      ReportFailure("Not every agent was restored: " + Decimal(tally.restored) + " restored, " + Decimal(tally.failed) +
                    " failed, " + Decimal(tally.notAttempted) + " not attempted.");
    if (endsInterrupted) return 128 + signal;
    return everyAgent ? 0 : 1;
  }

  void Out(const SafeText& line) { report_.Line(line); }

  // The end of the run, whichever it was: the structured forms get their
  // last event, the record its end. fatal is the failure line's message of
  // a run that ended before its planned end.
  int Finish(int status, const std::optional<std::string>& fatal = std::nullopt) {
    if (journal_) {
      journal_->End(tally_, Settled(status), fatal.value_or(""));
      ReportJournalWriteError();
    }
    status = Settled(status);
    if (!fatal) report_.Finished(tally_, status);
    return status;
  }

 private:
  struct Outcome {
    AgentResult result;
    std::optional<std::string> stop;  // why the loop ends after this agent
    std::string detail;               // why it failed, for the structured forms
  };

  static constexpr int kMaxRetries = 3;
  static constexpr std::chrono::milliseconds kMaxRetryWait{60'000};
  static constexpr int kMaxTransportFailuresInARow = 3;
  static constexpr int kMaxUnansweredInARow = 3;

  void ReportFailure(const std::string& message) { console_.ReportFailure(message); }

  void ReportJournalWriteError() {
    if (!journal_) return;
    if (std::optional<Error> error = journal_->TakeWriteError()) {
      journalIncomplete_ = true;
      ReportFailure("Error writing the log file: " + error->message + "; the run goes on without its record.");
    }
  }

  // A record that was asked for and not wholly written is a requested
  // action that failed, so a run that did all else still ends with 1.
  int Settled(int status) const { return status == 0 && journalIncomplete_ ? 1 : status; }

  int Interrupted() const { return environment_.interrupted ? environment_.interrupted() : 0; }
  bool Wait(std::chrono::milliseconds delay) const { return environment_.wait ? environment_.wait(delay) : true; }

  // One instance call, repeated after a 429 or 503 that says when to come
  // back, at most kMaxRetries times and kMaxRetryWait of waiting in the
  // whole run. Counts the transport failures in a row.
  template <class Call>
  api::InstanceResult Attempt(const AgentDB& agent, const DunmoorApplication& application, JournalAction action,
                              Call call) {
    using Kind = api::InstanceCallFailure::Kind;
    for (int retries = 0;; ++retries) {
      if (Interrupted()) return std::unexpected(api::InstanceCallFailure{Kind::Interrupted, 0, {}, "interrupted"});
      api::InstanceResult result = call();
      // Every request that went out, or tried to; one given up before it was
      // sent changed nothing.
      const bool unsent = !result && result.error().kind == Kind::Interrupted && !result.error().sent;
      if (journal_ && !unsent) journal_->Request(agent, application, action, result);
      // A request that was sent reached the server, answer or not; one that
      // got no answer may have been applied, and is counted apart.
      transportFailuresInARow_ = !result && result.error().kind == Kind::Transport ? transportFailuresInARow_ + 1 : 0;
      unansweredInARow_ = !result && result.error().kind == Kind::Unanswered ? unansweredInARow_ + 1 : 0;
      if (result || result.error().kind != Kind::Status || retries == kMaxRetries) return result;
      const int status = result.error().status;
      if (status != 429 && status != 503) return result;
      std::optional<std::chrono::milliseconds> delay = RetryAfterDelay(result.error().retryAfter, environment_.now());
      if (!delay || retryWaited_ + *delay > kMaxRetryWait) return result;
      retryWaited_ += *delay;
      if (!Wait(*delay)) return std::unexpected(api::InstanceCallFailure{Kind::Interrupted, 0, {}, "interrupted"});
    }
  }

  // Why the loop must stop after this failure, if it must.
  std::optional<std::string> StopAfter(const api::InstanceCallFailure& failure) const {
    using Kind = api::InstanceCallFailure::Kind;
    if (failure.kind == Kind::Status && (failure.status == 401 || failure.status == 403))
      return "Stopping: the server refused the credentials (status code " + Decimal(failure.status) +
             "); check --dunmoor-username and --dunmoor-password. The remaining agents were not attempted.";
    if (transportFailuresInARow_ >= kMaxTransportFailuresInARow)
      return "Stopping: " + Decimal(transportFailuresInARow_) +
             " requests in a row did not reach the server; check --dunmoor-url and the network. The remaining "
             "agents were not attempted.";
    if (unansweredInARow_ >= kMaxUnansweredInARow)
      return "Stopping: " + Decimal(unansweredInARow_) +
             " requests in a row were sent and got no answer, so whether the server applied them is unknown; check "
             "--dunmoor-url and the server. The remaining agents were not attempted.";
    return std::nullopt;
  }

  Outcome RestoreOne(const AgentDB& agent) {
    using Kind = api::InstanceCallFailure::Kind;
    const DunmoorApplication* application = FindApplication(applications_, agent.lastKnownApplicationID);
    if (!application) {
      Out("Skipping restoration of Agent " + SafeText::Shown(agent.aliasName) +
          " because the previous application with ID " + SafeText::Number(agent.lastKnownApplicationID) +
          " is not available in the Dunmoor.");
      return {AgentResult::Skipped, std::nullopt, "the previous application is not available in the Dunmoor"};
    }
    const std::string who = "agent " + Decimal(agent.agentInstanceID) + " (" + Shown(agent.aliasName) + ")";
    const std::string target = "Application '" + Shown(application->Name) + "'";
    const std::string assignment = "the assignment to " + target;
    // What an interruption left of this agent: what the requests before
    // the one under way did, and what is not known of that one.
    auto interrupted = [&](std::string_view done) {
      ReportFailure("Interrupted while restoring " + who + ": " + std::string(done));
      return Outcome{AgentResult::Interrupted, std::nullopt, std::string(done)};
    };
    auto failed = [&](const api::InstanceCallFailure& failure) {
      std::string detail = failure.message + (failure.kind == Kind::Unanswered ? "; sent, outcome unknown" : "");
      ReportFailure("Error restoring agent " + Decimal(agent.agentInstanceID) + ": " + detail);
      return Outcome{AgentResult::Failed, StopAfter(failure), std::move(detail)};
    };
    if (agent.isDeleted) {
      api::InstanceResult undeleted = Attempt(agent, *application, JournalAction::Undelete, [&] {
        return api::RestoreDeletedAgent(client_, agent.agentInstanceID, settings_.dunmoorUrl, token_);
      });
      if (!undeleted && undeleted.error().kind == Kind::Interrupted)
        return interrupted(undeleted.error().sent ? "the undelete was sent but cut short, so whether it was "
                                                    "undeleted is unknown; it was not assigned to " +
                                                        target + "."
                                                  : std::string("it was neither undeleted nor assigned."));
      if (!undeleted) return failed(undeleted.error());
    }
    api::InstanceResult assigned = Attempt(agent, *application, JournalAction::Assign, [&] {
      return api::ReassignUnassignedAgentToApplication(client_, agent.agentInstanceID, agent.lastKnownApplicationID,
                                                       settings_.dunmoorUrl, token_);
    });
    if (!assigned && assigned.error().kind == Kind::Interrupted) {
      const std::string unknown = assignment + " was sent but cut short, so whether it was assigned is unknown.";
      if (assigned.error().sent) return interrupted(agent.isDeleted ? "it was undeleted; " + unknown : unknown);
      return interrupted(agent.isDeleted ? "it was undeleted, but not assigned to " + target + "."
                                         : "it was not assigned to " + target + ".");
    }
    if (!assigned) {
      Outcome outcome = failed(assigned.error());
      // The server now holds it undeleted: say so, the line above only
      // names the failed call.
      if (agent.isDeleted && assigned.error().kind == Kind::Unanswered)
        ReportFailure("Agent " + Decimal(agent.agentInstanceID) + " (" + Shown(agent.aliasName) +
                      ") was undeleted; whether it was assigned to " + target + " is unknown.");
      else if (agent.isDeleted)
        ReportFailure("Agent " + Decimal(agent.agentInstanceID) + " (" + Shown(agent.aliasName) +
                      ") was undeleted but not assigned to " + target + "; it is now unassigned.");
      return outcome;
    }
    Out("✓ Successfully restored agent '" + SafeText::Shown(agent.aliasName) + "' to Application '" +
        SafeText::Shown(application->Name) + "'");
    return {AgentResult::Restored, std::nullopt, {}};
  }

  bool requestsInterruptible_ = false;
  int transportFailuresInARow_ = 0;
  int unansweredInARow_ = 0;
  bool journalIncomplete_ = false;
  std::chrono::milliseconds retryWaited_{0};
  RestoreSettings& settings_;
  const RestoreEnvironment& environment_;
  Console& console_;
  RestoreReport& report_;
  std::optional<std::vector<std::int64_t>> only_;
  std::unique_ptr<RestoreJournal> journal_;
  std::optional<RestoreTally> tally_;
  http::Client client_;
  std::string token_;
  std::vector<DunmoorApplication> applications_;
  std::unique_ptr<db::Database> database_;
  std::vector<AgentDB> candidates_;
  std::vector<AgentDB> kept_;
};

}  // namespace

std::optional<std::chrono::milliseconds> RetryAfterDelay(std::string_view value,
                                                         std::chrono::sys_time<std::chrono::nanoseconds> now) {
  if (value.empty() || value.size() > http::kMaxRetryAfter) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    if (value.size() > 9) return std::nullopt;  // longer than any wait we would make
    return std::chrono::seconds(std::stoll(std::string(value)));
  }
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(now)};
  std::optional<std::chrono::sys_seconds> at = http::ParseHttpDate(value, static_cast<int>(today.year()));
  if (!at) return std::nullopt;
  auto left = at->time_since_epoch() - std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  return std::chrono::milliseconds(std::max(left, std::chrono::seconds(0)));
}

int RunRestore(RestoreSettings& settings, const RestoreEnvironment& environment) {
  // Neither password may end up in a core dump.
  KeepSecretsOutOfDumps();
  // Known before the first line, which it decides the form of.
  std::unique_ptr<RestoreReport> report;
  if (settings.output == "text") report = NewTextReport(environment.console);
  if (settings.output == "json") report = NewJsonReport(environment.console);
  if (!report) {
    environment.console.ReportFailure("Error in --output: " + Quote(settings.output) +
                                      " is not a form of output; give text or json");
    Wipe(settings.dunmoorPassword);
    Wipe(settings.oracle.password);
    return 1;
  }
  Restore run(settings, environment, *report);
  run.Out("✓ All options provided.");
  for (auto step : {&Restore::CheckSettings, &Restore::ConnectToDunmoor, &Restore::ConnectToOracle,
                    &Restore::ReadCandidates, &Restore::KeepRecentlyUnassigned}) {
    if (std::optional<Fatal> fatal = (run.*step)()) {
      std::string message = fatal->label + ": " + fatal->error.message;
      environment.console.ReportFailure(message);
      return run.Finish(1, message);
    }
  }
  run.SelectOnly();
  if (run.NothingToRestore()) {
    run.Out("Stopping here. No Agents to restore.");
    return run.Finish(0);
  }
  run.ListKept();
  if (!settings.execute) {
    run.Out("Stopping here. Dry-run mode enabled. Run this again with --execute flag to restore the Agents.");
    return run.Finish(0);
  }
  // Only the execute loop reacts to an interruption: before it a signal
  // ends the process as it always did, since nothing has been changed yet.
  InterruptWatch watch;
  return run.Finish(run.RestoreKept());
}

}  // namespace tarnwick::commands
