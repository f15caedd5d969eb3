#include "commands/root.h"

#include <memory>

#include "cli/builtins.h"
#include "cli/parser.h"
#include "commands/restore_agents.h"
#include "commands/secret_arguments.h"
#include "commands/theme_update.h"
#include "platform/process.h"

namespace tarnwick::commands {
namespace {

constexpr const char* kDesktopShell = "explorer.exe";
constexpr int kDesktopShellWaitSeconds = 5;

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand() {
  auto root = std::make_unique<cli::Command>("tarnwick", "CLI for managing Dunmoor and Brisolt Agents.");
  InitRestoreAgentsCmd(*root);
  InitUpdateTheme(*root);
  cli::AttachBuiltins(*root);
  return root;
}

int ExecuteArgs(std::span<const std::string> args, Console& console) {
  // A double click in the desktop shell opens a console that closes as soon
  // as the program ends; say so and leave time to read it.
  if (ParentExecutableName() == kDesktopShell) {
    console.Err("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
    SleepSeconds(kDesktopShellWaitSeconds);
    return 1;
  }
  auto root = NewRootCommand();
  auto parsed = cli::ParseCommandLine(*root, args, console);
  if (!parsed) {
    console.ReportOwnFailure("Error running the command: " + parsed.error().message);
    return 1;
  }
  return parsed->command ? parsed->command->Run(parsed->args, console) : 0;
}

void Execute(int argc, char** argv) {
  auto args = ProcessArguments(argc, argv);
  // The arguments are copied; from here on the process list shows no secret.
  BlankProcessArguments(argc, argv, args, SecretArgumentRanges(args));
  if (int status = ExecuteArgs(args, SystemConsole()); status != 0) ExitProcess(status);
}

}  // namespace tarnwick::commands
