#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/console.h"

namespace tarnwick::commands {

// The values of `theme update`'s flags, as the parser leaves them for the run.
struct ThemeUpdateFlags {
  std::string jarPath;
  // `--apply`: the theme directory to apply instead of the prompt; given at
  // all, even empty, it replaces the prompt.
  std::optional<std::string> apply;
  bool dryRun = false;  // with --apply: list what it would do, write nothing
  bool force = false;   // with --apply: the theme's file wins each conflict
};

// The values of `theme export`'s flags.
struct ThemeExportFlags {
  std::string jarPath;
  std::string to;
};

// The values of `theme rebase`'s flags, and its positional words: the theme
// directory, once.
struct ThemeRebaseFlags {
  std::string jarPath;
  bool init = false;
  std::vector<std::string> dirs;
};

// What `theme update`, `theme export` and `theme rebase` do with their flags'
// values.
struct ThemeRuns {
  std::function<int(const ThemeUpdateFlags&, Console&)> update;
  std::function<int(const ThemeExportFlags&, Console&)> exportTheme;
  std::function<int(const ThemeRebaseFlags&, Console&)> rebase;
};

// `theme` with `update` and `export` and their flags, whose values reach the
// runs: a values struct for each command, so that every tree parses from the
// defaults.
std::unique_ptr<cli::Command> NewThemeCommand(ThemeRuns runs);

// Registers `theme update` with its flags, `theme export` and `theme rebase`, running the
// theme runs, and attaches them to `theme` and `theme` to the root.
void InitUpdateTheme(cli::Command& root);

}  // namespace tarnwick::commands
