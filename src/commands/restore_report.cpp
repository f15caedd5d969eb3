/*
 * Implements the two forms of the report: one prints lines as they come, the other gathers events
 * into a JSON document and prints it in Finished. Each overrides just the events it shows, so the
 * text form drops the counts and the JSON form drops the lines. A run that never calls Finished
 * gets no JSON output. An agent has to be Listed before its Outcome, which finds the entry through
 * the index kept by Listed.
 */
#include "commands/restore_report.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/json_text.h"
#include "core/utc_time.h"

namespace tarnwick::commands {
namespace {

using Json = nlohmann::ordered_json;

// Holds the console by reference, as the JSON form does, so the console must outlive the report.
class TextReport final : public RestoreReport {
 public:
  explicit TextReport(Console& console) : console_(console) {}
  void Line(const SafeText& line) override { console_.Out(line + "\n"); }

 private:
  Console& console_;
};

Json CountsJson(const AgentCounts& counts) {
  return Json{{"total", counts.total}, {"deleted", counts.deleted}, {"unassigned", counts.unassigned}};
}

// A time that Rfc3339Utc cannot write becomes null rather than a made-up date.
Json Instant(std::int64_t unixMs) {
  std::optional<std::string> text = Rfc3339Utc(unixMs);
  return text ? Json(*text) : Json(nullptr);
}

// Keys appear in the order their events first arrive, and a repeated event replaces its earlier
// value.
class JsonReport final : public RestoreReport {
 public:
  explicit JsonReport(Console& console) : console_(console) {}

  void Window(std::int64_t hours, std::chrono::sys_time<std::chrono::nanoseconds> end) override {
    const std::int64_t endMs = std::chrono::floor<std::chrono::milliseconds>(end).time_since_epoch().count();
    // An hours value too large for any date has no start that RFC 3339 can
    // write: it is null, and the hours say what was asked.
    constexpr std::int64_t kMaxHours = std::int64_t{24} * 366 * 10'000;
    // The limit is 87,840,000 hours, about 3.2e14 ms, so the product fits easily in 64 bits; it is
    // computed only once the range check has passed. With 2 hours and an end at 10,000,000 ms, the
    // start is 2,800,000 ms.
    Json start = hours > kMaxHours || hours < -kMaxHours ? Json(nullptr) : Instant(endMs - hours * 3'600'000);
    document_["window"] = Json{{"hours", hours}, {"start", std::move(start)}, {"end", Instant(endMs)}};
  }
  void Candidates(const AgentCounts& counts) override { document_["candidates"] = CountsJson(counts); }
  void Kept(const AgentCounts& counts) override { document_["kept"] = CountsJson(counts); }
  void Only(const std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& notKept) override {
    document_["only"] = Json{{"ids", ids}, {"notKept", notKept}};
  }
  // The application's name is copied into the entry, so the pointer is not needed after the call.
  // When it is null, the last known ID is still shown beside a null name.
  void Listed(const agents::AgentDB& agent, const api::DunmoorApplication* application) override {
    Json entry{{"instanceId", agent.agentInstanceID},
               {"name", agent.name},
               {"alias", agent.aliasName},
               {"deleted", agent.isDeleted},
               {"lastApplicationId", agent.lastKnownApplicationID},
               {"lastApplicationName", application ? Json(application->Name) : Json(nullptr)},
               {"lostApplicationAt", Instant(agent.timestampMsOfLastKnownApp)}};
    // The size before the push is the position the new entry will get, 0 for the first. If an ID
    // is listed twice both entries stay, and a later outcome goes to the second.
    index_[agent.agentInstanceID] = agents_.size();
    agents_.push_back(std::move(entry));
  }
  void Outcome(std::int64_t instanceId, AgentResult result, std::string_view detail) override {
    auto found = index_.find(instanceId);
    // An ID that was never listed is ignored.
    if (found == index_.end()) return;
    Json outcome{{"result", ResultName(result)}};
    if (!detail.empty()) outcome["error"] = std::string(detail);
    agents_[found->second]["outcome"] = std::move(outcome);
  }
  // To be called once, as the last event: it moves the agents out and prints the document.
  void Finished(const std::optional<RestoreTally>& tally, int exitStatus) override {
    // A run can end before anything was kept; zeros are written so that the key is present in each
    // document.
    if (!document_.contains("kept")) document_["kept"] = CountsJson({});
    // Having a tally is what marks an execute run; a dry run has none and gets no "counts".
    document_["execute"] = tally.has_value();
    document_["agents"] = std::move(agents_);
    if (tally)
      document_["counts"] = Json{{"restoredUnassigned", tally->restoredUnassigned},
                                 {"restoredDeleted", tally->restoredDeleted},
                                 {"restored", tally->restored},
                                 {"failed", tally->failed},
                                 {"notAttempted", tally->notAttempted}};
    document_["exitStatus"] = exitStatus;
    // The document is the program's own text: JsonText escapes every string
    // in it, outside names included, to printable ASCII.
    console_.Out(SafeText::Own(JsonText(document_) + "\n"));
  }

 private:
  Console& console_;
  Json document_ = Json::object();
  Json agents_ = Json::array();
  std::map<std::int64_t, size_t> index_;
};

}  // namespace

std::unique_ptr<RestoreReport> NewTextReport(Console& console) { return std::make_unique<TextReport>(console); }
std::unique_ptr<RestoreReport> NewJsonReport(Console& console) { return std::make_unique<JsonReport>(console); }

std::string_view ResultName(AgentResult result) {
  switch (result) {
    case AgentResult::Restored:
      return "restored";
    case AgentResult::Skipped:
      return "skipped";
    case AgentResult::Failed:
      return "failed";
    case AgentResult::Interrupted:
      return "interrupted";
    case AgentResult::NotAttempted:
      return "not attempted";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new result lacks a case.
  return "failed";
}

}  // namespace tarnwick::commands
