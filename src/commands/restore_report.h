#pragma once
// Where the restore-agents run reports what it found and did: the text
// lines of its report, or one JSON document for scripts. The run tells the
// report every line and every event; each form keeps what it shows.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "agents/agent_lookup.h"
#include "api/dunmoor_api.h"
#include "core/text.h"
#include "platform/console.h"

namespace tarnwick::commands {

// What became of one listed agent in the execute loop.
enum class AgentResult {
  Restored,
  Skipped,       // its application is gone; nothing was sent
  Failed,        // a request failed, or its outcome is unknown
  Interrupted,   // the operator's signal cut it short
  NotAttempted,  // the loop had stopped before it
};

struct AgentCounts {
  std::int64_t total = 0;
  std::int64_t deleted = 0;
  std::int64_t unassigned = 0;
};

// The counts of an execute loop.
struct RestoreTally {
  std::int64_t restoredUnassigned = 0;
  std::int64_t restoredDeleted = 0;
  std::int64_t restored = 0;
  std::int64_t failed = 0;
  std::int64_t notAttempted = 0;
};

// Each event in the order the run meets it; a form ignores what it does
// not show.
class RestoreReport {
 public:
  virtual ~RestoreReport() = default;
  // One line of the text report, without its line feed.
  virtual void Line(const SafeText&) {}
  // The look-back window: hours before end, end being the time the filter
  // started.
  virtual void Window(std::int64_t /*hours*/, std::chrono::sys_time<std::chrono::nanoseconds> /*end*/) {}
  virtual void Candidates(const AgentCounts&) {}
  virtual void Kept(const AgentCounts&) {}
  // The ids the run was restricted to, and those of them that were not kept.
  virtual void Only(const std::vector<std::int64_t>& /*ids*/, const std::vector<std::int64_t>& /*notKept*/) {}
  // An agent of the list, with its application (null when it is gone).
  virtual void Listed(const agents::AgentDB&, const api::DunmoorApplication*) {}
  // What the execute loop did to a listed agent; detail says why it failed.
  virtual void Outcome(std::int64_t /*instanceId*/, AgentResult, std::string_view /*detail*/) {}
  // The run reached a planned end: nothing to restore, the dry run, or the
  // end of the execute loop (with its counts).
  virtual void Finished(const std::optional<RestoreTally>&, int /*exitStatus*/) {}
};

// Today's lines on standard output.
std::unique_ptr<RestoreReport> NewTextReport(Console& console);
// One JSON document on standard output at the end of the run.
std::unique_ptr<RestoreReport> NewJsonReport(Console& console);

// The text of a result as the structured records spell it.
std::string_view ResultName(AgentResult result);

}  // namespace tarnwick::commands
