/*
 * Builds the `theme` command with its `update` and `export` subcommands and forwards each
 * invocation to the function that does the work. The strings in theme_flags link the two halves:
 * registration hands them to the flags, and the handlers read them when a command runs.
 * InitUpdateTheme therefore has to run before the command line is parsed. The handlers return the
 * exit status of the run they call unchanged.
 */
#include "commands/theme_update.h"

#include <memory>

#include "commands/theme_apply.h"
#include "commands/theme_export.h"
#include "commands/theme_run.h"
#include "platform/console.h"

namespace tarnwick::commands {

namespace theme_flags {
std::string jarPath;
std::string applyDir;
// Separate from jarPath although both flags are called jar-path, so the two subcommands do not
// share a variable.
std::string exportJarPath;
std::string exportTo;
}  // namespace theme_flags

namespace {

int updateTheme(cli::Command& command, std::span<const std::string>, Console& console) {
  // Given at all, even empty, the flag replaces the prompt.
  const cli::Flag* apply = command.FindFlag("apply");
  // The text of applyDir cannot decide this, because an empty string is also the flag's default:
  // only `changed` tells `--apply ""` from no flag at all.
  if (apply && apply->changed) return RunThemeApply(theme_flags::jarPath, theme_flags::applyDir, console);
  // No FrontendEdit is passed, so this run waits for the operator at the prompt.
  return RunThemeUpdate(theme_flags::jarPath, console);
}

int ExportTheme(cli::Command&, std::span<const std::string>, Console& console) {
  return RunThemeExport(theme_flags::exportJarPath, theme_flags::exportTo, console);
}

// Returns the finished command to the caller, which owns it until it is attached to `theme`.
std::unique_ptr<cli::Command> NewExportCommand() {
  auto exportCmd = std::make_unique<cli::Command>(
      "export", "Export visual theme of Dunmoor Dedicated.",
      "This command writes the frontend files of a Dunmoor Dedicated .zip file, its public and templates folders, "
      "into a new directory, keeping their modification times.\n\n"
      "Keep that directory, in version control for instance, change its files, and apply it to this or any later "
      "release without waiting for edits:\n"
      "\ttarnwick theme update --jar-path <Dunmoor Dedicated .zip file> --apply <directory>",
      ExportTheme);
  exportCmd->AddStringFlag(theme_flags::exportJarPath, "jar-path", "", "Path to Dunmoor .jar file");
  exportCmd->AddStringFlag(theme_flags::exportTo, "to", "",
                           "Directory to export public and templates to; must not exist or be empty");
  exportCmd->MarkRequired("jar-path");
  exportCmd->MarkRequired("to");
  exportCmd->MarkFilename("jar-path");
  exportCmd->MarkDirectory("to");
  return exportCmd;
}

}  // namespace

void InitUpdateTheme(cli::Command& root) {
  auto update = std::make_unique<cli::Command>(
      "update", "Update visual theme for Dunmoor Dedicated.",
      "This command allows you to manually update the visual theme for Dunmoor Dedicated.\n\n"
      "It works by unzipping the Dunmoor Dedicated .jar file, allowing you to modify its contents like CSS files "
      "and image assets. And then re-zipping it into a Dunmoor bundle.",
      updateTheme);
  update->AddStringFlag(theme_flags::jarPath, "jar-path", "", "Path to Dunmoor .jar file");
  update->AddStringFlag(theme_flags::applyDir, "apply", "",
                        "Directory with public and templates to apply instead of waiting for edits");
  // Only jar-path is required here; leaving out --apply is valid and selects the prompt.
  update->MarkRequired("jar-path");
  update->MarkFilename("jar-path");
  update->MarkDirectory("apply");
  auto theme = std::make_unique<cli::Command>("theme", "Manage visual theme for Dunmoor Dedicated.",
                                              "Manage visual theme for Dunmoor Dedicated. See available subcommands.");
  // Ownership moves into the parent, which leaves `update` null, so its flags and marks must be
  // complete by now.
  theme->AddCommand(std::move(update));
  theme->AddCommand(NewExportCommand());
  root.AddCommand(std::move(theme));
}

}  // namespace tarnwick::commands
