#pragma once
// The theme update run, callable in-process so that tests drive it with a
// capturing console.

#include <span>
#include <string>

#include "core/error.h"
#include "platform/console.h"

namespace tarnwick::commands {

// What stands where the run would wait for the operator's edits.
class FrontendEdit {
 public:
  virtual ~FrontendEdit() = default;
  // Changes the frontend files in directory C instead of the prompt. A failure
  // ends the run with its message as the failure line.
  virtual Result<void> Edit(const std::string& frontendDir, Console& console) = 0;
  // Called once the run is over, with the working directories made so far:
  // after "Done." is due, or after the failure line.
  virtual void Finish(bool succeeded, std::span<const std::string> workDirs, Console& console) = 0;
};

// The status of a run that Ctrl-C ended at the prompt: 128 plus SIGINT's
// number, as a POSIX shell reports a run that the signal ended.
inline constexpr int kInterruptedStatus = 128 + 2;

// Runs the whole job on the distribution archive at archivePath and returns
// the exit status: 0 when it finished, 1 at the first failure, after one
// failure line, kInterruptedStatus (no line) when the operator interrupted
// the prompt. Without an edit it waits for the operator at the prompt.
int RunThemeUpdate(const std::string& archivePath, Console& console, FrontendEdit* edit = nullptr);

}  // namespace tarnwick::commands
