#include "commands/theme_update.h"

#include <memory>

#include "commands/theme_run.h"
#include "platform/console.h"

namespace tarnwick::commands {

namespace theme_flags {
std::string jarPath;
}  // namespace theme_flags

namespace {

int updateTheme(cli::Command&, std::span<const std::string>, Console& console) {
  return RunThemeUpdate(theme_flags::jarPath, console);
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
  update->MarkRequired("jar-path");
  update->MarkFilename("jar-path");
  auto theme = std::make_unique<cli::Command>("theme", "Manage visual theme for Dunmoor Dedicated.",
                                              "Manage visual theme for Dunmoor Dedicated. See available subcommands.");
  theme->AddCommand(std::move(update));
  root.AddCommand(std::move(theme));
}

}  // namespace tarnwick::commands
