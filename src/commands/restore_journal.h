#pragma once
// The record an --execute run keeps of what it changed: JSON Lines appended
// to a file, one object when the run starts, one for each request that
// changes the server, and one at the end. No password or token is ever in
// it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/agent_lookup.h"
#include "api/dunmoor_api.h"
#include "commands/json_text.h"
#include "commands/restore_report.h"
#include "core/error.h"
#include "platform/append_file.h"

namespace tarnwick::commands {

// Who runs what against which server; every record carries it.
struct JournalContext {
  std::string runId;
  std::string osUser;
  std::string server;  // the URL without its user-info
  std::string dunmoorUser;
};

enum class JournalAction { Undelete, Assign };

class RestoreJournal {
 public:
  using Clock = std::function<std::chrono::sys_time<std::chrono::nanoseconds>()>;
  RestoreJournal(std::unique_ptr<AppendFile> file, JournalContext context, Clock now);

  void Start(std::int64_t hours);
  // One request that went out (or failed to), with its answer.
  void Request(const agents::AgentDB& agent, const api::DunmoorApplication& application, JournalAction action,
               const api::InstanceResult& result);
  // The counts of the execute loop when it ran, and the failure that ended
  // the run before it, if one did.
  void End(const std::optional<RestoreTally>& tally, int exitStatus, std::string_view failure);

  // The first write that failed, once: the run reports it and goes on, since
  // the server's changes go on whether they are recorded or not.
  std::optional<Error> TakeWriteError();

 private:
  void Write(nlohmann::ordered_json record);

  std::unique_ptr<AppendFile> file_;
  JournalContext context_;
  Clock now_;
  std::optional<Error> writeError_;
  bool writeErrorTaken_ = false;
};

// A run id: 128 random bits in hexadecimal.
std::string NewRunId();

}  // namespace tarnwick::commands
