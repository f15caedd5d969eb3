#pragma once
// The restore-agents run, with its outside parts passed in so that tests
// drive it against a local server and a fake database.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "db/database.h"
#include "platform/console.h"

namespace tarnwick::commands {

struct RestoreSettings {
  std::int64_t hours = 1;
  bool execute = false;
  db::ConnectParams oracle;
  std::string dunmoorUrl;
  std::string dunmoorUsername;
  std::string dunmoorPassword;
};

struct RestoreEnvironment {
  std::function<Result<std::unique_ptr<db::Database>>(const db::ConnectParams&)> openDatabase;
  // Read once per agent, when its window is tested.
  std::function<std::chrono::sys_time<std::chrono::nanoseconds>()> now;
  Console& console;
};

// Runs the whole job and returns the exit status: 0 when it finished or
// stopped as planned, 1 at the first fatal failure.
int RunRestore(const RestoreSettings& settings, const RestoreEnvironment& environment);

}  // namespace tarnwick::commands
