#pragma once
// `theme update --apply`: the run with a kept theme directory copied over the
// frontend files in place of the operator's edits. With the theme's base,
// only what the operator changed goes over the release, and what the vendor
// changed too stops the run as a conflict.

#include <string>

#include "platform/console.h"

namespace tarnwick::commands {

struct ThemeApplyOptions {
  std::string archivePath;
  std::string themeDir;
  bool dryRun = false;  // list what the apply would do, write nothing
  bool force = false;   // the theme's file wins every conflict
};

// Checks the theme directory and its base before anything is unpacked, then
// runs the theme update with it in place of the prompt. On success, and on a
// conflict, the working directories are removed; after another failure they
// are kept and named. A dry run unpacks the release only to compare, removes
// what it unpacked and ends with 1 when there is a conflict. Returns the exit
// status.
int RunThemeApply(const ThemeApplyOptions& options, Console& console);

}  // namespace tarnwick::commands
