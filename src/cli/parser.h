#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "core/error.h"
#include "core/text.h"
#include "platform/process.h"

namespace tarnwick::cli {

// The command named by the leading command words, and the words left for it.
struct Lookup {
  Command* command = nullptr;
  std::vector<std::string> rest;
  std::vector<std::size_t> restIndex;  // where each word of rest stands in the words given
};

// Goes down the tree along the words that name subcommands, stepping over
// flags (and the values of flags that take one) on the way.
Lookup FindCommand(Command& root, std::span<const std::string> words);

// The error of a word under the root that names no command, if there is one.
Result<void> CheckRootWords(const Lookup& lookup);

// The parts of the given words that the parser took as the values of
// secret flags (Flag::secret): the argument is the word's index in the
// words given to ParseCommandLine.
using SecretRanges = std::vector<ArgumentRange>;

// What the command line asks for once parsed: the command to run with its
// positional words, or, when command is null, the help of helpFor.
struct ParsedLine {
  Command* command = nullptr;
  std::vector<std::string> args;
  const Command* helpFor = nullptr;
  // The flags of the command that the line gave, even with an empty value,
  // in the order of their first appearance.
  std::vector<const Flag*> given;
  SecretRanges secrets;
};

// A command line the parser refused: the message, and the command whose
// usage follows it, or none for a word under the root that names no
// command (the operator is pointed to --help instead).
struct ParseFailure {
  SafeText message;
  const Command* usageOf = nullptr;
  // The secret values taken before the parser stopped.
  SecretRanges secrets;
};

// Selects the command, parses its flags into the fields they are bound to
// and enforces the required flags. Nothing is printed here: help and
// failures are returned for the caller to write, each with the secret
// values the parser took, for the caller to hide. The parser's own copies
// of the words that held them are wiped before it returns.
std::expected<ParsedLine, ParseFailure> ParseCommandLine(Command& root, std::span<const std::string> args);

// The password of "scheme://user:password@host...": from the first colon of
// the authority to the last "@" of the text, since a password may hold "@",
// "/", "?" or "#" unescaped. Offsets within url.
std::optional<std::pair<std::size_t, std::size_t>> UrlPasswordSpan(std::string_view url);

}  // namespace tarnwick::cli
