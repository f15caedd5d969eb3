#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/error.h"
#include "platform/console.h"

namespace tarnwick::cli {

// The command named by the leading command words, and the words left for it.
struct Lookup {
  Command* command = nullptr;
  std::vector<std::string> rest;
};

// Goes down the tree along the words that name subcommands, stepping over
// flags (and the values of flags that take one) on the way.
Lookup FindCommand(Command& root, std::span<const std::string> words);

// The error of a word under the root that names no command, if there is one.
Result<void> CheckRootWords(const Lookup& lookup);

// What the command line asks for once parsed: the command to run with its
// positional words, or nothing when help was written instead.
struct ParsedLine {
  Command* command = nullptr;
  std::vector<std::string> args;
};

// Selects the command, parses its flags into their variables and enforces the
// required flags. Help and the parser's error output are written here; the
// returned error carries the message for the caller's closing line.
Result<ParsedLine> ParseCommandLine(Command& root, std::span<const std::string> args, Console& console);

}  // namespace tarnwick::cli
