#include "commands/restore_run.h"

#include <vector>

#include "agents/agent_lookup.h"
#include "api/dunmoor_api.h"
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

std::string Num(std::int64_t value) { return std::to_string(value); }

}  // namespace

int RunRestore(const RestoreSettings& settings, const RestoreEnvironment& environment) {
  Console& console = environment.console;
  auto out = [&](const std::string& line) { console.Out(line + "\n"); };
  auto fatal = [&](const std::string& label, const std::string& message) {
    console.ReportFailure(label + ": " + message);
    return 1;
  };

  out("✓ All options provided.");

  Result<std::string> token =
      api::GetDunmoorBearerToken(settings.dunmoorUsername, settings.dunmoorPassword, settings.dunmoorUrl);
  if (!token) return fatal("Error connecting to Dunmoor", token.error().message);
  out("✓ Connected to Dunmoor with username and password.");

  Result<std::vector<DunmoorApplication>> applications = api::GetApplications(settings.dunmoorUrl, *token);
  if (!applications) return fatal("Error getting applications from Dunmoor", applications.error().message);

  Result<std::unique_ptr<db::Database>> database = environment.openDatabase(settings.oracle);
  if (!database) return fatal("Error connecting to Oracle", database.error().message);
  out("✓ Connected to Oracle Database.");

  auto candidates = agents::GetUnassignedAndDeletedAgents(**database);
  if (!candidates) {
    bool row = candidates.error().kind == agents::CandidatesError::Kind::Row;
    return fatal(row ? "Error scanning row" : "Error querying Oracle", candidates.error().message);
  }
  Counts all = Count(*candidates);
  out("✓ Total unassigned and deleted Agents in Dunmoor: " + Num(static_cast<std::int64_t>(candidates->size())));
  out("  - Deleted agents: " + Num(all.deleted));
  out("  - Unassigned agents: " + Num(all.unassigned));
  out("✓ Looking back " + Num(settings.hours) + " hour(s) for unassigned and deleted agents.");

  std::vector<AgentDB> kept;
  for (AgentDB& agent : *candidates) {
    Result<agents::History> history = agents::LookupAgentHistory(**database, agent);
    if (!history) return fatal("Error querying Oracle", history.error().message);
    // An agent without a usable history has nowhere to go back to.
    if (*history == agents::History::Missing) continue;
    if (agents::WasUnassignedWithinHours(agent, settings.hours, environment.now())) kept.push_back(agent);
  }
  Counts recent = Count(kept);
  out("✓ Total Agents without an Application assigned in the last " + Num(settings.hours) +
      " hour(s): " + Num(static_cast<std::int64_t>(kept.size())));
  out("  - Deleted agents: " + Num(recent.deleted));
  out("  - Unassigned agents: " + Num(recent.unassigned));

  if (kept.empty()) {
    out("Stopping here. No Agents to restore.");
    return 0;
  }

  out("✓ Agents to restore:");
  for (const AgentDB& agent : kept) {
    const DunmoorApplication* application = FindApplication(*applications, agent.lastKnownApplicationID);
    out("  - Name: " + DisplayName(agent));
    out(std::string("    Status: ") + (agent.isDeleted ? "Deleted" : "Unassigned"));
    out("    Previous Application assignment: " +
        (application ? Shown(application->Name) : std::string("Application is not available in the Dunmoor. It was deleted")));
  }

  if (!settings.execute) {
    out("Stopping here. Dry-run mode enabled. Run this again with --execute flag to restore the Agents.");
    return 0;
  }

  Counts restored;
  for (const AgentDB& agent : kept) {
    const DunmoorApplication* application = FindApplication(*applications, agent.lastKnownApplicationID);
    if (!application) {
      out("Skipping restoration of Agent " + Shown(agent.aliasName) + " because the previous application with ID " +
          Num(agent.lastKnownApplicationID) + " is not available in the Dunmoor.");
      continue;
    }
    auto report = [&](const Error& error) {
      console.ReportFailure("Error restoring agent " + Num(agent.agentInstanceID) + ": " + error.message);
    };
    if (agent.isDeleted) {
      if (Result<> undeleted = api::RestoreDeletedAgent(agent.agentInstanceID, settings.dunmoorUrl, *token);
          !undeleted) {
        report(undeleted.error());
        continue;
      }
    }
    if (Result<> assigned = api::ReassignUnassignedAgentToApplication(
            agent.agentInstanceID, agent.lastKnownApplicationID, settings.dunmoorUrl, *token);
        !assigned) {
      report(assigned.error());
      continue;
    }
    ++(agent.isDeleted ? restored.deleted : restored.unassigned);
    out("✓ Successfully restored agent '" + Shown(agent.aliasName) + "' to Application '" + Shown(application->Name) +
        "'");
  }

  out("");
  out("✓ Done");
  out("");
  out("✓ Restored " + Num(restored.unassigned) + " unassigned and " + Num(restored.deleted) + " deleted Agents.");
  return 0;
}

}  // namespace tarnwick::commands
