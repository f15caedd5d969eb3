#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {
class Console;
}  // namespace tarnwick

namespace tarnwick::cli {

class Command;

// The flag every command has, shown as "-h, --help".
inline constexpr std::string_view kHelpFlag = "help";

// A run function gets the command being run, the positional words left after
// flag parsing and the console to write on, and returns the exit status of
// the process.
using RunFunction = std::function<int(Command&, std::span<const std::string>, Console&)>;

enum class FlagType { Bool, Int, String };

// What of a flag's value must not stay visible in the process list: all of
// it (a password), or the password in the user-info of a URL.
enum class Secret { None, Whole, UrlPassword };

// One flag, bound to the field that holds its value: a field of the values
// struct its command's run function receives. A string flag bound to an
// optional holds nothing until the command line gives it, even empty.
struct Flag {
  std::string name;
  char shorthand = 0;  // 0: no one-letter form
  std::string usage;
  std::variant<bool*, std::int64_t*, std::string*, std::optional<std::string>*> target;
  std::string defaultText;  // the default as help shows it; empty for the zero value
  bool required = false;
  bool filename = false;
  bool directory = false;
  Secret secret = Secret::None;

  FlagType Type() const;
};

class Command {
 public:
  Command(std::string use, std::string shortDescription, std::string longDescription = {}, RunFunction run = nullptr);

  // The first word of the use line.
  std::string Name() const;
  const std::string& Use() const { return use_; }
  const std::string& Short() const { return short_; }
  const std::string& Long() const { return long_; }
  bool Runnable() const { return static_cast<bool>(run_); }
  int Run(std::span<const std::string> args, Console& console) { return run_(*this, args, console); }

  // The names from the root down, separated by spaces.
  std::string Path() const;
  Command* Parent() const { return parent_; }
  Command& Root();

  Command& AddCommand(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  // The subcommand with that name.
  Command* FindChild(std::string_view name) const;
  // Not hidden, not the help command, and runnable or with available children.
  bool Available() const;
  bool HasAvailableSubcommands() const;

  void AddBoolFlag(bool& target, std::string name, bool value, std::string usage, char shorthand = 0);
  void AddIntFlag(std::int64_t& target, std::string name, std::int64_t value, std::string usage);
  void AddStringFlag(std::string& target, std::string name, std::string value, std::string usage);
  // A string flag without a default, for a run that asks whether it was given.
  void AddStringFlag(std::optional<std::string>& target, std::string name, std::string usage);
  void MarkRequired(std::string_view name);
  std::vector<Flag>& Flags() { return flags_; }
  const std::vector<Flag>& Flags() const { return flags_; }
  Flag* FindFlag(std::string_view name);
  Flag* FindShorthand(char letter);
  // Whether --help or -h was given; every command has that flag from its
  // construction on.
  bool HelpRequested() const { return helpRequested_; }
  // Completion offers file names for the flag's value.
  void MarkFilename(std::string_view name);
  // Completion offers directory names only for the flag's value.
  void MarkDirectory(std::string_view name);
  void MarkSecret(std::string_view name, Secret secret);

  bool hidden = false;
  // The `help` command: listed and completed though never "available", and
  // never suggested.
  bool isHelpCommand = false;
  // Positional words are refused.
  bool noArgs = false;
  // Every word after the command name is positional, flags included.
  bool disableFlagParsing = false;

 private:
  std::string use_, short_, long_;
  RunFunction run_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<Flag> flags_;
  bool helpRequested_ = false;
};

// A new command whose flags are bound to the fields of values, a struct that
// lives as long as the command does: its run function gets the struct, once
// the parser has filled it, and the console.
template <class Values>
struct CommandWithValues {
  std::unique_ptr<Command> command;
  Values& values;
};

template <class Values, class Run>
CommandWithValues<Values> NewCommandWithValues(std::string use, std::string shortDescription,
                                               std::string longDescription, Run run) {
  auto values = std::make_shared<Values>();
  Values& bound = *values;
  auto command = std::make_unique<Command>(
      std::move(use), std::move(shortDescription), std::move(longDescription),
      [values = std::move(values), run = std::move(run)](Command&, std::span<const std::string>, Console& console) {
        return run(*values, console);
      });
  return {std::move(command), bound};
}

}  // namespace tarnwick::cli
