#include "commands/restore_run.h"

#include <optional>
#include <vector>

#include "agents/agent_lookup.h"
#include "api/dunmoor_api.h"
#include "api/secret_text.h"
#include "core/text.h"

namespace tarnwick::commands {
namespace {

using agents::AgentDB;
using api::DunmoorApplication;

std::string DisplayName(const AgentDB& agent) {
  if (agent.aliasName == agent.name) return Shown(agent.name);
  return Shown(agent.aliasName) + " (" + Shown(agent.name) + ")";
}

// The first application in the server's order wins when IDs repeat.
const DunmoorApplication* FindApplication(const std::vector<DunmoorApplication>& applications, std::int64_t id) {
  for (const DunmoorApplication& application : applications) {
    if (application.ID == id) return &application;
  }
  return nullptr;
}

struct Counts {
  std::int64_t deleted = 0;
  std::int64_t unassigned = 0;
};

Counts Count(const std::vector<AgentDB>& list) {
  Counts counts;
  for (const AgentDB& agent : list) ++(agent.isDeleted ? counts.deleted : counts.unassigned);
  return counts;
}

std::string Decimal(std::int64_t value) { return std::to_string(value); }

// A fatal failure: its report line's label and the operation's message.
struct Fatal {
  std::string label;
  Error error;
};

// One run's state and its steps, in the order RunRestore takes them.
class Restore {
 public:
  Restore(const RestoreSettings& settings, const RestoreEnvironment& environment)
      : settings_(settings), environment_(environment), console_(environment.console) {}

  // Refused before anything is sent, so neither server sees a password that
  // was changed on the way.
  std::optional<Fatal> CheckPasswords() {
    if (auto problem = api::SecretTextProblem("dunmoor-password", settings_.dunmoorPassword))
      return Fatal{"Error connecting to Dunmoor", Error{*problem}};
    if (auto problem = api::SecretTextProblem("oracle-password", settings_.oracle.password))
      return Fatal{"Error connecting to Oracle", Error{*problem}};
    return std::nullopt;
  }

  std::optional<Fatal> ConnectToDunmoor() {
    Result<std::string> token =
        api::GetDunmoorBearerToken(settings_.dunmoorUsername, settings_.dunmoorPassword, settings_.dunmoorUrl);
    if (!token) return Fatal{"Error connecting to Dunmoor", token.error()};
    token_ = std::move(*token);
    Out("✓ Connected to Dunmoor with username and password.");

    auto applications = api::GetApplications(settings_.dunmoorUrl, token_);
    if (!applications) return Fatal{"Error getting applications from Dunmoor", applications.error()};
    applications_ = std::move(*applications);
    return std::nullopt;
  }

  std::optional<Fatal> ConnectToOracle() {
    auto database = environment_.openDatabase(settings_.oracle);
    if (!database) return Fatal{"Error connecting to Oracle", database.error()};
    database_ = std::move(*database);
    Out("✓ Connected to Oracle Database.");
    return std::nullopt;
  }

  std::optional<Fatal> ReadCandidates() {
    auto candidates = agents::GetUnassignedAndDeletedAgents(*database_);
    if (!candidates) {
      bool row = candidates.error().kind == agents::CandidatesError::Kind::Row;
      return Fatal{row ? "Error scanning row" : "Error querying Oracle", Error{candidates.error().message}};
    }
    candidates_ = std::move(*candidates);
    Counts all = Count(candidates_);
    Out("✓ Total unassigned and deleted Agents in Dunmoor: " + Decimal(static_cast<std::int64_t>(candidates_.size())));
    Out("  - Deleted agents: " + Decimal(all.deleted));
    Out("  - Unassigned agents: " + Decimal(all.unassigned));
    Out("✓ Looking back " + Decimal(settings_.hours) + " hour(s) for unassigned and deleted agents.");
    return std::nullopt;
  }

  // Keeps the candidates whose history says they lost their application
  // within the window.
  std::optional<Fatal> KeepRecentlyUnassigned() {
    for (AgentDB& agent : candidates_) {
      Result<agents::History> history = agents::LookupAgentHistory(*database_, agent);
      if (!history) return Fatal{"Error querying Oracle", history.error()};
      // An agent without a usable history has nowhere to go back to.
      if (*history == agents::History::Missing) continue;
      if (agents::WasUnassignedWithinHours(agent, settings_.hours, environment_.now())) kept_.push_back(agent);
    }
    Counts recent = Count(kept_);
    Out("✓ Total Agents without an Application assigned in the last " + Decimal(settings_.hours) +
        " hour(s): " + Decimal(static_cast<std::int64_t>(kept_.size())));
    Out("  - Deleted agents: " + Decimal(recent.deleted));
    Out("  - Unassigned agents: " + Decimal(recent.unassigned));
    return std::nullopt;
  }

  bool NothingToRestore() const { return kept_.empty(); }

  void ListKept() {
    Out("✓ Agents to restore:");
    for (const AgentDB& agent : kept_) {
      const DunmoorApplication* application = FindApplication(applications_, agent.lastKnownApplicationID);
      Out("  - Name: " + DisplayName(agent));
      Out(std::string("    Status: ") + (agent.isDeleted ? "Deleted" : "Unassigned"));
      Out("    Previous Application assignment: " +
          (application ? Shown(application->Name)
                       : std::string("Application is not available in the Dunmoor. It was deleted")));
    }
  }

  // Undeletes and reassigns each kept agent; one agent's failure is reported
  // and the next one is tried.
  void RestoreKept() {
    Counts restored;
    for (const AgentDB& agent : kept_) {
      if (RestoreOne(agent)) ++(agent.isDeleted ? restored.deleted : restored.unassigned);
    }
    Out("");
    Out("✓ Done");
    Out("");
    Out("✓ Restored " + Decimal(restored.unassigned) + " unassigned and " + Decimal(restored.deleted) +
        " deleted Agents.");
  }

  void Out(const std::string& line) { console_.Out(line + "\n"); }

 private:
  bool RestoreOne(const AgentDB& agent) {
    const DunmoorApplication* application = FindApplication(applications_, agent.lastKnownApplicationID);
    if (!application) {
      Out("Skipping restoration of Agent " + Shown(agent.aliasName) + " because the previous application with ID " +
          Decimal(agent.lastKnownApplicationID) + " is not available in the Dunmoor.");
      return false;
    }
    auto failed = [&](const Error& error) {
      console_.ReportFailure("Error restoring agent " + Decimal(agent.agentInstanceID) + ": " + error.message);
      return false;
    };
    if (agent.isDeleted) {
      if (Result<> undeleted = api::RestoreDeletedAgent(agent.agentInstanceID, settings_.dunmoorUrl, token_);
          !undeleted)
        return failed(undeleted.error());
    }
    if (Result<> assigned = api::ReassignUnassignedAgentToApplication(
            agent.agentInstanceID, agent.lastKnownApplicationID, settings_.dunmoorUrl, token_);
        !assigned)
      return failed(assigned.error());
    Out("✓ Successfully restored agent '" + Shown(agent.aliasName) + "' to Application '" + Shown(application->Name) +
        "'");
    return true;
  }

  const RestoreSettings& settings_;
  const RestoreEnvironment& environment_;
  Console& console_;
  std::string token_;
  std::vector<DunmoorApplication> applications_;
  std::unique_ptr<db::Database> database_;
  std::vector<AgentDB> candidates_;
  std::vector<AgentDB> kept_;
};

}  // namespace

int RunRestore(const RestoreSettings& settings, const RestoreEnvironment& environment) {
  Restore run(settings, environment);
  run.Out("✓ All options provided.");
  for (auto step : {&Restore::CheckPasswords, &Restore::ConnectToDunmoor, &Restore::ConnectToOracle,
                    &Restore::ReadCandidates, &Restore::KeepRecentlyUnassigned}) {
    if (std::optional<Fatal> fatal = (run.*step)()) {
      environment.console.ReportFailure(fatal->label + ": " + fatal->error.message);
      return 1;
    }
  }
  if (run.NothingToRestore()) {
    run.Out("Stopping here. No Agents to restore.");
    return 0;
  }
  run.ListKept();
  if (!settings.execute) {
    run.Out("Stopping here. Dry-run mode enabled. Run this again with --execute flag to restore the Agents.");
    return 0;
  }
  run.RestoreKept();
  return 0;
}

}  // namespace tarnwick::commands
