#pragma once
// The restore-agents run, with its outside parts passed in so that tests
// drive it against a local server and a fake database.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/database.h"
#include "http/client.h"
#include "platform/console.h"

namespace tarnwick::commands {

struct RestoreSettings {
  std::int64_t hours = 1;
  bool execute = false;
  db::ConnectParams oracle;
  std::string dunmoorUrl;
  std::string dunmoorUsername;
  std::string dunmoorPassword;
  // The structured outputs beside the text report: the record of an
  // --execute run, the form of standard output, and the instance ids the
  // run is restricted to.
  std::optional<std::string> logFile;
  std::string output = "text";
  std::optional<std::string> only;
};

struct RestoreEnvironment {
  // Takes the password out of the parameters: the handle holds the one copy
  // from then on.
  std::function<Result<std::unique_ptr<db::Database>>(db::ConnectParams&&)> openDatabase;
  // Read once when the look-back starts (the window's end in the JSON
  // report), once per agent, when its window is tested, for a Retry-After
  // given as a date, and for the time of each record of the log file.
  std::function<std::chrono::sys_time<std::chrono::nanoseconds>()> now;
  Console& console;
  // The signal that interrupted the run (SIGINT, SIGTERM), or 0. Asked
  // before every request of the execute loop and while one is under way.
  std::function<int()> interrupted;
  // Waits before a request is repeated; false when an interruption cut the
  // wait short.
  std::function<bool(std::chrono::milliseconds)> wait;
  // The timeouts, body cap and trusted certificates of the run's requests;
  // the run adds its interruption as their cancel callback.
  http::ClientSettings http;
};

// Retry-After, in seconds or as an HTTP date in any of its three forms
// (IMF-fixdate, RFC 850, asctime), as a wait from now; nothing when the
// value is neither.
std::optional<std::chrono::milliseconds> RetryAfterDelay(std::string_view value,
                                                         std::chrono::sys_time<std::chrono::nanoseconds> now);

// Runs the whole job and returns the exit status: 0 when it finished or
// stopped as planned with every listed agent restored, 1 at the first fatal
// failure or when some agent was not restored, 128 plus the signal when the
// operator interrupted the execute loop. The passwords in settings are
// wiped once they have been used.
int RunRestore(RestoreSettings& settings, const RestoreEnvironment& environment);

}  // namespace tarnwick::commands
