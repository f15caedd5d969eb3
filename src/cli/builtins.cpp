/*
 * Builds the commands that work on the command tree itself: help, completion with its shells, and
 * two hidden commands that answer completion requests. Each is made before it has a parent, so its
 * run function looks up the root through self when it is called, not when it is built.
 * AttachBuiltins then hands them to the root, which owns them from there on.
 */
#include "cli/builtins.h"

#include <memory>

#include "cli/complete.h"
#include "cli/completion_scripts.h"
#include "cli/help.h"
#include "cli/messages.h"
#include "cli/parser.h"

namespace tarnwick::cli {
namespace {

std::unique_ptr<Command> HelpCommand() {
  auto help = std::make_unique<Command>("help [command]", "Help about any command",
                                        "Help provides help for any command in the application.\n"
                                        "Simply type tarnwick help [path to command] for full details.",
                                        [](Command& self, std::span<const std::string> args, Console& console) {
                                          Command& root = self.Root();
                                          Lookup lookup = FindCommand(root, args);
                                          // Words that name no command get the error and the usage
                                          // text on the error stream, yet the exit status stays 0.
                                          // The check comes before lookup.command is used for the
                                          // help text.
                                          if (!CheckRootWords(lookup)) {
                                            console.Err(messages::UnknownHelpTopic({args.begin(), args.end()}));
                                            console.Err(UsageText(root));
                                            return 0;
                                          }
                                          console.Out(HelpText(*lookup.command));
                                          return 0;
                                        });
  help->isHelpCommand = true;
  return help;
}

// The script function takes the name of the root command and whether the script should ask for
// descriptions.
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

// The completion command has no run function of its own; it counts as available through its
// subcommands. A further shell needs only a row in kShells.
std::unique_ptr<Command> CompletionCommand() {
  auto completion =
      std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell",
                                "Generate the autocompletion script for tarnwick for the specified shell.\n"
                                "See each sub-command's help for details on how to use the generated script.\n");
  for (const Shell& shell : kShells) {
    // The flag stores only the address of this bool, so something must keep it alive: the run
    // function holds a share for as long as the command exists. Each shell gets its own, so the
    // flag of one does not affect another.
    auto noDescriptions = std::make_shared<bool>(false);
    auto cmd = std::make_unique<Command>(
        shell.name, std::string("Generate the autocompletion script for ") + shell.name, shell.longDescription,
        [&shell, noDescriptions](Command& self, std::span<const std::string>, Console& console) {
          // A script of the program's own, around the root command's name.
          console.Out(SafeText::Own(shell.script(self.Root().Name(), !*noDescriptions)));
          return 0;
        });
    cmd->AddBoolFlag(*noDescriptions, "no-descriptions", false, "disable completion descriptions");
    cmd->noArgs = true;
    completion->AddCommand(std::move(cmd));
  }
  return completion;
}

// The name it is called by says whether the script wants descriptions; each
// name is a hidden command of its own, so nothing needs to remember which one
// the command line used.
std::unique_ptr<Command> CompleteRequestCommand(std::string_view name, bool descriptions) {
  auto request =
      std::make_unique<Command>(std::string(name), "Request shell completion choices", "",
                                [descriptions](Command& self, std::span<const std::string> words, Console& console) {
                                  // Only names and descriptions from the tree, and
                                  // the directive: the words typed are not echoed.
                                  console.Out(SafeText::Own(CompletionReply(self.Root(), words, descriptions)));
                                  return 0;
                                });
  request->hidden = true;
  // The words belong to the command line being completed. A half-typed "--no-d" must arrive as a
  // plain word, not be parsed as a flag of this command.
  request->disableFlagParsing = true;
  return request;
}

}  // namespace

// Call once for each root: AddCommand does not look for duplicates, and FindChild would return
// only the first of two equal names.
void AttachBuiltins(Command& root) {
  root.AddCommand(HelpCommand());
  root.AddCommand(CompletionCommand());
  root.AddCommand(CompleteRequestCommand(kCompleteCommand, true));
  root.AddCommand(CompleteRequestCommand(kCompleteNoDescCommand, false));
}

}  // namespace tarnwick::cli
