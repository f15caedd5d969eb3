#include "commands/root.h"

#include <memory>

#include "cli/builtins.h"
#include "cli/help.h"
#include "cli/messages.h"
#include "cli/parser.h"
#include "commands/restore_agents.h"
#include "commands/secret_arguments.h"
#include "commands/theme_update.h"
#include "platform/process.h"

namespace tarnwick::commands {
namespace {

constexpr const char* kDesktopShell = "explorer.exe";
constexpr int kDesktopShellWaitSeconds = 5;

// The parser's refusal: the error and the usage of the command (or the hint
// to run --help) on standard error, then the failure line.
int ReportParseFailure(const cli::Command& root, const cli::ParseFailure& failure, Console& console) {
  console.Err("Error: " + failure.message + "\n");
  console.Err(failure.usageOf ? cli::UsageText(*failure.usageOf) + "\n" : cli::messages::RunHelpForUsage(root.Name()));
  console.ReportOwnFailure("Error running the command: " + failure.message);
  return 1;
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand() {
  auto root = std::make_unique<cli::Command>("tarnwick", "CLI for managing Dunmoor and Brisolt Agents.");
  InitRestoreAgents(*root);
  InitUpdateTheme(*root);
  cli::AttachBuiltins(*root);
  return root;
}

int ExecuteArgs(std::span<const std::string> args, Console& console,
                const std::function<void(std::span<const ArgumentRange>)>& hideSecrets) {
  // A double click in the desktop shell opens a console that closes as soon
  // as the program ends; say so and leave time to read it.
  if (ParentExecutableName() == kDesktopShell) {
    console.Err("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
    SleepSeconds(kDesktopShellWaitSeconds);
    return 1;
  }
  auto root = NewRootCommand();
  auto parsed = cli::ParseCommandLine(*root, args);
  if (hideSecrets) hideSecrets(parsed ? parsed->secrets : parsed.error().secrets);
  if (!parsed) return ReportParseFailure(*root, parsed.error(), console);
  if (!parsed->command) {
    console.Out(cli::HelpText(*parsed->helpFor));
    return 0;
  }
  return parsed->command->Run(parsed->args, console);
}

void Execute(int argc, char** argv) {
  auto args = ProcessArguments(argc, argv);
  // The parser has copied the values into the flags: from here on neither
  // the process list nor the copy of the arguments shows a secret.
  auto hide = [&](std::span<const ArgumentRange> secrets) {
    BlankProcessArguments(argc, argv, args, secrets);
    StarSecretArguments(args, secrets);
  };
  if (int status = ExecuteArgs(args, SystemConsole(), hide); status != 0) ExitProcess(status);
}

}  // namespace tarnwick::commands
