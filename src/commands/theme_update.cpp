#include "commands/theme_update.h"

#include <memory>

#include "commands/theme_apply.h"
#include "commands/theme_export.h"
#include "commands/theme_run.h"
#include "platform/console.h"

namespace tarnwick::commands {
namespace {

int updateTheme(const ThemeUpdateFlags& flags, Console& console) {
  if (flags.apply) return RunThemeApply(flags.jarPath, *flags.apply, console);
  return RunThemeUpdate(flags.jarPath, console);
}

int ExportTheme(const ThemeExportFlags& flags, Console& console) {
  return RunThemeExport(flags.jarPath, flags.to, console);
}

std::unique_ptr<cli::Command> NewExportCommand(std::function<int(const ThemeExportFlags&, Console&)> run) {
  auto [exportCmd, flags] = cli::NewCommandWithValues<ThemeExportFlags>(
      "export", "Export visual theme of Dunmoor Dedicated.",
      "This command writes the frontend files of a Dunmoor Dedicated .zip file, its public and templates folders, "
      "into a new directory, keeping their modification times.\n\n"
      "Keep that directory, in version control for instance, change its files, and apply it to this or any later "
      "release without waiting for edits:\n"
      "\ttarnwick theme update --jar-path <Dunmoor Dedicated .zip file> --apply <directory>",
      std::move(run));
  exportCmd->AddStringFlag(flags.jarPath, "jar-path", "", "Path to Dunmoor .jar file");
  exportCmd->AddStringFlag(flags.to, "to", "",
                           "Directory to export public and templates to; must not exist or be empty");
  exportCmd->MarkRequired("jar-path");
  exportCmd->MarkRequired("to");
  exportCmd->MarkFilename("jar-path");
  exportCmd->MarkDirectory("to");
  return std::move(exportCmd);
}

std::unique_ptr<cli::Command> NewUpdateCommand(std::function<int(const ThemeUpdateFlags&, Console&)> run) {
  auto [update, flags] = cli::NewCommandWithValues<ThemeUpdateFlags>(
      "update", "Update visual theme for Dunmoor Dedicated.",
      "This command allows you to manually update the visual theme for Dunmoor Dedicated.\n\n"
      "It works by unzipping the Dunmoor Dedicated .jar file, allowing you to modify its contents like CSS files "
      "and image assets. And then re-zipping it into a Dunmoor bundle.",
      std::move(run));
  update->AddStringFlag(flags.jarPath, "jar-path", "", "Path to Dunmoor .jar file");
  update->AddStringFlag(flags.apply, "apply",
                        "Directory with public and templates to apply instead of waiting for edits");
  update->MarkRequired("jar-path");
  update->MarkFilename("jar-path");
  update->MarkDirectory("apply");
  return std::move(update);
}

}  // namespace

std::unique_ptr<cli::Command> NewThemeCommand(ThemeRuns runs) {
  auto theme = std::make_unique<cli::Command>("theme", "Manage visual theme for Dunmoor Dedicated.",
                                              "Manage visual theme for Dunmoor Dedicated. See available subcommands.");
  theme->AddCommand(NewUpdateCommand(std::move(runs.update)));
  theme->AddCommand(NewExportCommand(std::move(runs.exportTheme)));
  return theme;
}

void InitUpdateTheme(cli::Command& root) { root.AddCommand(NewThemeCommand({updateTheme, ExportTheme})); }

}  // namespace tarnwick::commands
