#pragma once
// The theme update run, callable in-process so that tests drive it with a
// capturing console.

#include <expected>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/console.h"

namespace tarnwick::commands {

// Why an edit stopped the run. With discard, nothing of the working
// directories is worth keeping (the edit refused to start on them), so the
// run removes them instead of naming them.
struct EditFailure {
  Error error;
  bool discard = false;
};

// What stands where the run would wait for the operator's edits.
class FrontendEdit {
 public:
  virtual ~FrontendEdit() = default;
  // Changes the frontend files in directory C instead of the prompt. A failure
  // ends the run with its message as the failure line.
  virtual std::expected<void, EditFailure> Edit(const std::string& frontendDir, Console& console) = 0;
};

// The status of a run that Ctrl-C ended at the prompt: 128 plus SIGINT's
// number, as a POSIX shell reports a run that the signal ended.
inline constexpr int kInterruptedStatus = 128 + 2;

// How a run with an edit ended: its exit status, the working directories it
// made, left to the caller to keep or remove, and the new archive's path.
struct ThemeUpdateOutcome {
  int status = 1;
  std::vector<std::string> workDirs;
  std::string outputPath;
};

// Runs the whole job on the distribution archive at archivePath with the edit
// in place of the prompt. The status is 0 when the new archive is written, 1
// at the first failure, after one failure line (and a line that names the
// working directories made so far). After a success the closing lines are
// the caller's (WriteThemeUpdateDone), once it has dealt with the working
// directories.
ThemeUpdateOutcome RunThemeUpdate(const std::string& archivePath, Console& console, FrontendEdit& edit);

// "Done." and where the new archive is.
void WriteThemeUpdateDone(const std::string& outputPath, Console& console);

// The run at the prompt, its working directories kept. Returns the exit
// status: as above, or kInterruptedStatus (no line) when the operator
// interrupted the prompt.
int RunThemeUpdate(const std::string& archivePath, Console& console);

}  // namespace tarnwick::commands
