#pragma once
// Where restore-agents' two passwords come from: the flag, a file (or
// standard input), the environment, or a prompt at the terminal, in that
// order.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/console.h"

namespace tarnwick::commands {

// What the command line said of one password.
struct PasswordFlags {
  std::optional<std::string> value;  // --…-password
  std::optional<std::string> file;   // --…-password-file; "-" is standard input
};

// One password, its names and where it goes once found.
struct PasswordSource {
  std::string_view flag;      // "dunmoor-password"
  std::string_view variable;  // "TARNWICK_DUNMOOR_PASSWORD"
  SafeText prompt;            // "Dunmoor password: "
  PasswordFlags& given;
  std::string& into;
};

// The world outside the command line that the sources read, passed in so
// tests can stand in for the terminal, the environment and the files.
struct PasswordReaders {
  // The variable's value, taken out of the environment.
  std::function<std::optional<std::string>(const std::string&)> takeEnvironment;
  std::function<bool()> inputIsTerminal;
  // A line typed at the terminal without echo, after ask has written the
  // prompt; nothing when input ended.
  std::function<Result<std::optional<std::string>>(const std::function<void()>& ask)> readHiddenLine;
  // The bytes of a password file up to the cap (more than that is not read);
  // refused when others than the owner may read it.
  std::function<Result<std::string>(const std::string& path, std::size_t cap)> readFile;
};

// The terminal, environment and files of this process.
PasswordReaders SystemPasswordReaders();

// Whether a source other than the flag can give the password, so the flag
// counts as given: its file flag, its variable, or a terminal to ask at.
bool PasswordGivenElsewhere(std::string_view variable, const PasswordFlags& given);

// Fills each password from the first source that gives it. Nothing is read
// when the command line is contradictory: a flag and its file both given,
// or both files reading standard input. Both variables leave the
// environment whichever source gave the password, so no program started
// later inherits them. The sources' copies are wiped.
Result<void> ResolvePasswords(PasswordSource dunmoor, PasswordSource oracle, Console& console,
                              const PasswordReaders& readers);

}  // namespace tarnwick::commands
