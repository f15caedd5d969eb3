/*
 * Turns the events of a run into JSON records and appends each as one line to a file. Start,
 * Request and End assemble their own fields and pass them to Write, which puts the time and the
 * context in front. The first append that fails is kept and stops all later ones; TakeWriteError
 * hands it out once. The order of the records is the order of the calls, which nothing here
 * checks.
 */
#include "commands/restore_journal.h"

#include <cstdio>

#include "commands/json_text.h"
#include "core/utc_time.h"
#include "platform/fs.h"

namespace tarnwick::commands {
namespace {

using Json = nlohmann::ordered_json;

std::string_view ActionName(JournalAction action) { return action == JournalAction::Undelete ? "undelete" : "assign"; }

}  // namespace

// The journal owns the file, which must not be null: Write uses it without a check.
RestoreJournal::RestoreJournal(std::unique_ptr<AppendFile> file, JournalContext context, Clock now)
    : file_(std::move(file)), context_(std::move(context)), now_(std::move(now)) {}

void RestoreJournal::Start(std::int64_t hours) {
  Json record{{"event", "start"}};
  record["hours"] = hours;
  Write(std::move(record));
}

// An answer with a status is recorded with that number; a request without one gets a "failure"
// text instead, so a record has one of the two keys.
void RestoreJournal::Request(const agents::AgentDB& agent, const api::DunmoorApplication& application,
                             JournalAction action, const api::InstanceResult& result) {
  using Kind = api::InstanceCallFailure::Kind;
  Json record{
      {"event", "request"},          {"instanceId", agent.agentInstanceID}, {"name", agent.name},
      {"alias", agent.aliasName},    {"applicationId", application.ID},     {"applicationName", application.Name},
      {"action", ActionName(action)}};
  if (result) {
    record["status"] = 200;
    record["result"] = "ok";
  } else if (result.error().kind == Kind::Status) {
    record["status"] = result.error().status;
    record["result"] = "failed";
  } else {
    record["failure"] = result.error().message;
    // "not sent" says the server was not changed by this request, "unknown" that it may have been.
    switch (result.error().kind) {
      case Kind::Transport:
        record["result"] = "not sent";
        break;
      case Kind::Unanswered:
      case Kind::Interrupted:
        record["result"] = "unknown";
        break;
      // A kind added later also lands here and is recorded as failed until it gets a case.
      default:
        record["result"] = "failed";
        break;
    }
  }
  Write(std::move(record));
}

void RestoreJournal::End(const std::optional<RestoreTally>& tally, int exitStatus, std::string_view failure) {
  Json record{{"event", "end"}};
  // Without a tally the count keys are left out, which sets a run that never reached the loop
  // apart from one that counted zero.
  if (tally) {
    record["restoredUnassigned"] = tally->restoredUnassigned;
    record["restoredDeleted"] = tally->restoredDeleted;
    record["restored"] = tally->restored;
    record["failed"] = tally->failed;
    record["notAttempted"] = tally->notAttempted;
  }
  if (!failure.empty()) record["failure"] = std::string(failure);
  record["exitStatus"] = exitStatus;
  Write(std::move(record));
}

std::optional<Error> RestoreJournal::TakeWriteError() {
  if (!writeError_ || writeErrorTaken_) return std::nullopt;
  // The error itself stays set, because Write looks at it to stay stopped; only this flag marks it
  // as handed out.
  writeErrorTaken_ = true;
  return writeError_;
}

void RestoreJournal::Write(Json record) {
  const std::int64_t ms = std::chrono::floor<std::chrono::milliseconds>(now_()).time_since_epoch().count();
  std::optional<std::string> time = Rfc3339Utc(ms);
  // The common fields first, so every line reads alike.
  Json line{{"time", time ? Json(*time) : Json(nullptr)},
            {"run", context_.runId},
            {"osUser", context_.osUser},
            {"server", context_.server},
            {"dunmoorUser", context_.dunmoorUser}};
  // New keys go to the end in an ordered_json, so the common fields stay first. A record field
  // with the same name as one of them would replace its value.
  for (auto& [key, value] : record.items()) line[key] = std::move(value);
  // After a failed append the file may end early, but no later record follows the gap.
  if (writeError_) return;
  if (Result<void> written = file_->Append(JsonText(line) + "\n"); !written) writeError_ = written.error();
}

std::string NewRunId() {
  std::string id;
  // Four draws of 32 bits, each padded to eight digits, so the id always has 32: 0x2a becomes
  // "0000002a".
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(RandomUint32()));
    id += part;
  }
  return id;
}

}  // namespace tarnwick::commands
