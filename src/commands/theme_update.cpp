#include "commands/theme_update.h"

#include <memory>

#include "commands/theme_apply.h"
#include "commands/theme_export.h"
#include "commands/theme_rebase.h"
#include "commands/theme_run.h"
#include "platform/console.h"

namespace tarnwick::commands {
namespace {

int updateTheme(const ThemeUpdateFlags& flags, Console& console) {
  if (flags.apply) return RunThemeApply({flags.jarPath, *flags.apply, flags.dryRun, flags.force}, console);
  // Both only mean something for a kept theme; at the prompt they would be
  // ignored without a word.
  if (flags.dryRun || flags.force) {
    console.ReportFailure(std::string("Can't update the theme: --") + (flags.dryRun ? "dry-run" : "force") +
                          " needs --apply");
    return 1;
  }
  return RunThemeUpdate(flags.jarPath, console);
}

int RebaseTheme(const ThemeRebaseFlags& flags, Console& console) {
  if (flags.dirs.size() != 1) {
    console.ReportFailure("Can't rebase the theme: give the theme directory, once, after the flags");
    return 1;
  }
  return RunThemeRebase({flags.jarPath, flags.dirs.front(), flags.init}, console);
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
      "\ttarnwick theme update --jar-path <Dunmoor Dedicated .zip file> --apply <directory>\n\n"
      "The directory also gets theme-base.json, the release it came from and the SHA-256 of each file as exported: "
      "an apply leaves the release's version of every file you did not change, so the vendor's changes to them "
      "survive.",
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
      "and image assets. And then re-zipping it into a Dunmoor bundle.\n\n"
      "With --apply, a directory kept from theme export takes the place of the edits. Where it holds theme-base.json, "
      "only the files you changed are applied; a file that the release changed too is a conflict, and the run stops "
      "before writing anything (--force applies yours). --dry-run lists what the apply would do.",
      std::move(run));
  update->AddStringFlag(flags.jarPath, "jar-path", "", "Path to Dunmoor .jar file");
  update->AddStringFlag(flags.apply, "apply",
                        "Directory with public and templates to apply instead of waiting for edits");
  update->AddBoolFlag(flags.dryRun, "dry-run", false,
                      "With --apply: list what it would do with each file, and write nothing");
  update->AddBoolFlag(flags.force, "force", false,
                      "With --apply: apply the theme's file where the release changed it too");
  update->MarkRequired("jar-path");
  update->MarkFilename("jar-path");
  update->MarkDirectory("apply");
  return std::move(update);
}

std::unique_ptr<cli::Command> NewRebaseCommand(std::function<int(const ThemeRebaseFlags&, Console&)> run) {
  auto values = std::make_shared<ThemeRebaseFlags>();
  ThemeRebaseFlags& flags = *values;
  auto rebase = std::make_unique<cli::Command>(
      "rebase <directory>", "Move a kept theme's base to another release.",
      "This command records in the theme directory's theme-base.json that the theme now derives from the given "
      "Dunmoor Dedicated .zip file: do it once you have merged the changes of that release into the theme, after "
      "theme update --apply stopped at a conflict. Each file you changed gets that release's version as its base; a "
      "file you never changed keeps its base, so the release's own version of it stays at the next apply. Only "
      "theme-base.json is written, in one step.\n\n"
      "A directory without theme-base.json is refused, unless --init is given: the base is then recorded for the "
      "first time, the files that differ from the release counting as yours.",
      [values, run = std::move(run)](cli::Command&, std::span<const std::string> args, Console& console) {
        values->dirs.assign(args.begin(), args.end());
        return run(*values, console);
      });
  rebase->AddStringFlag(flags.jarPath, "jar-path", "", "Path to Dunmoor .jar file the theme now derives from");
  rebase->AddBoolFlag(flags.init, "init", false, "Record a base for a theme directory that has none");
  rebase->MarkRequired("jar-path");
  rebase->MarkFilename("jar-path");
  return rebase;
}

}  // namespace

std::unique_ptr<cli::Command> NewThemeCommand(ThemeRuns runs) {
  auto theme = std::make_unique<cli::Command>("theme", "Manage visual theme for Dunmoor Dedicated.",
                                              "Manage visual theme for Dunmoor Dedicated. See available subcommands.");
  theme->AddCommand(NewUpdateCommand(std::move(runs.update)));
  theme->AddCommand(NewExportCommand(std::move(runs.exportTheme)));
  theme->AddCommand(NewRebaseCommand(std::move(runs.rebase)));
  return theme;
}

void InitUpdateTheme(cli::Command& root) { root.AddCommand(NewThemeCommand({updateTheme, ExportTheme, RebaseTheme})); }

}  // namespace tarnwick::commands
