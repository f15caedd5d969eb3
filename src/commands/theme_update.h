#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "platform/console.h"

namespace tarnwick::commands {

// The values of `theme update`'s flags, as the parser leaves them for the run.
struct ThemeUpdateFlags {
  std::string jarPath;
  // `--apply`: the theme directory to apply instead of the prompt; given at
  // all, even empty, it replaces the prompt.
  std::optional<std::string> apply;
};

// The values of `theme export`'s flags.
struct ThemeExportFlags {
  std::string jarPath;
  std::string to;
};

// What `theme update` and `theme export` do with their flags' values.
struct ThemeRuns {
  std::function<int(const ThemeUpdateFlags&, Console&)> update;
  std::function<int(const ThemeExportFlags&, Console&)> exportTheme;
};

// `theme` with `update` and `export` and their flags, whose values reach the
// runs: a values struct for each command, so that every tree parses from the
// defaults.
std::unique_ptr<cli::Command> NewThemeCommand(ThemeRuns runs);

// Registers `theme update` with its flags and `theme export`, running the
// theme runs, and attaches them to `theme` and `theme` to the root.
void InitUpdateTheme(cli::Command& root);

}  // namespace tarnwick::commands
