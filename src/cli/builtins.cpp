#include "cli/builtins.h"

#include <memory>

#include "cli/complete.h"
#include "cli/completion_scripts.h"
#include "cli/help.h"
#include "cli/messages.h"
#include "cli/parser.h"

namespace tarnwick::cli {
namespace {

std::unique_ptr<Command> HelpCommand(Console& console) {
  return std::make_unique<Command>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\n"
      "Simply type tarnwick help [path to command] for full details.",
      [&console](Command& self, std::span<const std::string> args) {
        Command& root = self.Root();
        Lookup lookup = FindCommand(root, args);
        if (!CheckRootWords(lookup)) {
          console.Err(messages::UnknownHelpTopic({args.begin(), args.end()}));
          root.EnsureHelpFlag();
          console.Err(UsageText(root));
          return 0;
        }
        lookup.command->EnsureHelpFlag();
        console.Out(HelpText(*lookup.command));
        return 0;
      });
}

struct Shell {
  const char* name;
  std::string (*script)(std::string_view, bool);
  const char* longDescription;
};

const Shell kShells[] = {
    {"bash", BashCompletionScript,
     "Generate the autocompletion script for the bash shell.\n\n"
     "To load completions in your current shell session:\n\n\tsource <(tarnwick completion bash)\n"},
    {"zsh", ZshCompletionScript,
     "Generate the autocompletion script for the zsh shell.\n\n"
     "Completion must be enabled in your environment (autoload -U compinit; compinit).\n\n"
     "To load completions in your current shell session:\n\n\tsource <(tarnwick completion zsh)\n"},
    {"fish", FishCompletionScript,
     "Generate the autocompletion script for the fish shell.\n\n"
     "To load completions in your current shell session:\n\n\ttarnwick completion fish | source\n"},
    {"powershell", PowerShellCompletionScript,
     "Generate the autocompletion script for powershell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\ttarnwick completion powershell | Out-String | Invoke-Expression\n"},
};

std::unique_ptr<Command> CompletionCommand(Console& console) {
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for tarnwick for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.\n");
  for (const Shell& shell : kShells) {
    auto noDescriptions = std::make_shared<bool>(false);
    auto cmd = std::make_unique<Command>(
        shell.name, std::string("Generate the autocompletion script for ") + shell.name, shell.longDescription,
        [&console, &shell, noDescriptions](Command& self, std::span<const std::string>) {
          console.Out(shell.script(self.Root().Name(), !*noDescriptions));
          return 0;
        });
    cmd->AddBoolFlag(*noDescriptions, "no-descriptions", false, "disable completion descriptions");
    cmd->noArgs = true;
    completion->AddCommand(std::move(cmd));
  }
  return completion;
}

// The name it is called by says whether the script wants descriptions.
std::unique_ptr<Command> CompleteRequestCommand(Console& console, bool descriptions) {
  auto request = std::make_unique<Command>(
      kCompleteCommand, "Request shell completion choices", "",
      [&console, descriptions](Command& self, std::span<const std::string> words) {
        console.Out(CompletionReply(self.Root(), words, descriptions));
        return 0;
      });
  request->aliases.push_back(kCompleteNoDescCommand);
  request->hidden = true;
  request->disableFlagParsing = true;
  return request;
}

}  // namespace

void AttachBuiltins(Command& root, std::span<const std::string> args, Console& console) {
  if (!root.FindChild("help")) root.AddCommand(HelpCommand(console));
  if (!root.FindChild("completion")) root.AddCommand(CompletionCommand(console));
  if (!args.empty() && (args[0] == kCompleteCommand || args[0] == kCompleteNoDescCommand) &&
      !root.FindChild(args[0])) {
    root.AddCommand(CompleteRequestCommand(console, args[0] == kCompleteCommand));
  }
}

}  // namespace tarnwick::cli
