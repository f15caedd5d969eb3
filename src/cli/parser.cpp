#include "cli/parser.h"

#include <algorithm>

#include "cli/flag_value.h"
#include "cli/messages.h"
#include "cli/suggest.h"

namespace tarnwick::cli {
namespace {

bool IsFlagWord(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

// Whether a flag word written without "=" takes the following word as its
// value. Unknown flags are assumed to, so a value is not mistaken for a
// command name; --help and -h never do.
bool TakesNextWord(Command& cmd, std::string_view word) {
  if (word.find('=') != std::string_view::npos) return false;
  if (word.starts_with("--")) {
    std::string_view name = word.substr(2);
    if (name == kHelpFlag) return false;
    Flag* flag = cmd.FindFlag(name);
    return !flag || flag->Type() != FlagType::Bool;
  }
  if (word.size() != 2) return false;
  if (word[1] == 'h') return false;
  Flag* flag = cmd.FindShorthand(word[1]);
  return !flag || flag->Type() != FlagType::Bool;
}

// The positions of the words that are neither flags nor flag values.
std::vector<size_t> NonFlagWords(Command& cmd, std::span<const std::string> words) {
  std::vector<size_t> out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--") break;
    if (IsFlagWord(words[i])) {
      if (TakesNextWord(cmd, words[i])) ++i;
      continue;
    }
    out.push_back(i);
  }
  return out;
}

std::string FlagDisplay(const Flag& flag) {
  return flag.shorthand ? std::string("-") + flag.shorthand + ", --" + flag.name : "--" + flag.name;
}

// Where the value of a flag came from: the word's index among the words
// given, and the offset of the value within that word.
struct ValueSource {
  std::size_t word = 0;
  std::size_t offset = 0;
};

// The words being parsed, where each stands among the words given, and
// what the parse has learnt so far: the flags given and the secret values.
struct Words {
  std::span<const std::string> words;
  std::span<const std::size_t> index;
  std::vector<const Flag*>& given;
  SecretRanges& secrets;
};

// Notes the secret part of a value the parser took for a secret flag.
void RecordSecret(const Flag& flag, std::string_view value, ValueSource source, SecretRanges& secrets) {
  if (flag.secret == Secret::None || value.empty()) return;
  if (flag.secret == Secret::Whole) {
    secrets.push_back({source.word, source.offset, value.size()});
  } else if (auto span = UrlPasswordSpan(value); span && span->second > 0) {
    secrets.push_back({source.word, source.offset + span->first, span->second});
  }
}

Result<void> Assign(const Flag& flag, std::string_view value, std::vector<const Flag*>& given) {
  if (auto set = SetFlagValue(flag, value); !set) {
    return Fail(messages::InvalidArgument(value, FlagDisplay(flag), set.error().message));
  }
  if (std::ranges::find(given, &flag) == given.end()) given.push_back(&flag);
  return {};
}

// The value of a flag written without "=": true for a boolean, otherwise the
// next word, which is then used up.
Result<std::string_view> ValueAfter(const Flag& flag, std::span<const std::string> words, size_t& i) {
  if (flag.Type() == FlagType::Bool) return "true";
  if (i + 1 < words.size()) return std::string_view(words[++i]);
  return Fail(messages::FlagNeedsArgument(words[i]));
}

// A long flag, "--name", "--name=value" or "--name value".
Result<void> ParseLongFlag(Command& cmd, const Words& line, size_t& i) {
  std::span<const std::string> words = line.words;
  std::string_view word = words[i];
  if (word[2] == '-' || word[2] == '=') return Fail(messages::BadFlagSyntax(word));
  const size_t eq = word.find('=');
  std::string_view name = word.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
  Flag* flag = cmd.FindFlag(name);
  if (!flag) return Fail(messages::UnknownFlag(name));
  const size_t flagWord = i;
  auto value =
      eq != std::string_view::npos ? Result<std::string_view>(word.substr(eq + 1)) : ValueAfter(*flag, words, i);
  if (!value) return std::unexpected(value.error());
  // The value is the rest of the flag's word, or the whole word after it.
  ValueSource source =
      eq != std::string_view::npos ? ValueSource{line.index[flagWord], eq + 1} : ValueSource{line.index[i], 0};
  if (flag->Type() != FlagType::Bool) RecordSecret(*flag, *value, source, line.secrets);
  return Assign(*flag, *value, line.given);
}

// A group of one-letter flags, such as -h or -h=false: booleans may follow
// each other; a flag with a value takes the rest of the word or the next one.
Result<void> ParseShorthandGroup(Command& cmd, const Words& line, size_t& i) {
  std::span<const std::string> words = line.words;
  const std::string& word = words[i];
  std::string_view letters = std::string_view(word).substr(1);
  while (!letters.empty()) {
    Flag* flag = cmd.FindShorthand(letters[0]);
    if (!flag) return Fail(messages::UnknownShorthand(letters[0], word.substr(1)));
    std::string_view after = letters.substr(1);
    if (after.starts_with("=")) return Assign(*flag, after.substr(1), line.given);
    if (flag->Type() != FlagType::Bool && !after.empty()) return Assign(*flag, after, line.given);
    auto value = ValueAfter(*flag, words, i);
    if (!value) return std::unexpected(value.error());
    if (auto assigned = Assign(*flag, *value, line.given); !assigned || flag->Type() != FlagType::Bool) return assigned;
    letters = after;
  }
  return {};
}

// Parses the flags among the words into the fields they are bound to and
// returns the positional words.
Result<std::vector<std::string>> ParseFlags(Command& cmd, const Words& line) {
  std::span<const std::string> words = line.words;
  std::vector<std::string> positional;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    }
    if (!IsFlagWord(word)) {
      positional.push_back(word);
      continue;
    }
    // No secret flag has a one-letter form.
    auto parsed = word.starts_with("--") ? ParseLongFlag(cmd, line, i) : ParseShorthandGroup(cmd, line, i);
    if (!parsed) return std::unexpected(parsed.error());
  }
  return positional;
}

Result<void> CheckRequired(const Command& cmd, std::span<const Flag* const> given) {
  std::vector<std::string> missing;
  for (const Flag& flag : cmd.Flags())
    if (flag.required && std::ranges::find(given, &flag) == given.end()) missing.push_back(flag.name);
  if (missing.empty()) return {};
  std::ranges::sort(missing);
  return Fail(messages::RequiredFlagsNotSet(missing));
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> UrlPasswordSpan(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  const std::size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < scheme + 3) return std::nullopt;
  const std::size_t colon = url.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return std::pair{colon + 1, at - colon - 1};
}

Lookup FindCommand(Command& root, std::span<const std::string> words) {
  Lookup lookup{&root, {words.begin(), words.end()}, {}};
  for (std::size_t i = 0; i < words.size(); ++i) lookup.restIndex.push_back(i);
  for (;;) {
    std::vector<size_t> candidates = NonFlagWords(*lookup.command, lookup.rest);
    if (candidates.empty()) return lookup;
    Command* next = lookup.command->FindChild(lookup.rest[candidates.front()]);
    if (!next) return lookup;
    lookup.rest.erase(lookup.rest.begin() + static_cast<std::ptrdiff_t>(candidates.front()));
    lookup.restIndex.erase(lookup.restIndex.begin() + static_cast<std::ptrdiff_t>(candidates.front()));
    lookup.command = next;
  }
}

Result<void> CheckRootWords(const Lookup& lookup) {
  if (lookup.command->Parent()) return {};
  std::vector<size_t> words = NonFlagWords(*lookup.command, lookup.rest);
  if (words.empty()) return {};
  const std::string& word = lookup.rest[words.front()];
  return Fail(messages::UnknownCommand(word, lookup.command->Name(), SuggestCommands(*lookup.command, word)));
}

std::expected<ParsedLine, ParseFailure> ParseCommandLine(Command& root, std::span<const std::string> args) {
  Lookup lookup = FindCommand(root, args);
  std::vector<const Flag*> given;
  SecretRanges secrets;
  // The parser's texts (messages.cpp) are its own words with every word
  // the operator typed quoted or escaped.
  auto refuse = [&secrets](const Error& error, const Command* usageOf) {
    return std::unexpected(ParseFailure{SafeText::Own(error.message), usageOf, std::move(secrets)});
  };
  if (auto checked = CheckRootWords(lookup); !checked) return refuse(checked.error(), nullptr);

  Command& cmd = *lookup.command;
  if (cmd.disableFlagParsing) return ParsedLine{&cmd, lookup.rest};

  auto positional = ParseFlags(cmd, Words{lookup.rest, lookup.restIndex, given, secrets});
  // The flags' fields hold their own copies now; the parser's copy of each
  // word that held a secret goes.
  for (std::size_t i = 0; i < lookup.rest.size(); ++i)
    if (std::ranges::find(secrets, lookup.restIndex[i], &ArgumentRange::argument) != secrets.end())
      Wipe(lookup.rest[i]);
  if (!positional) return refuse(positional.error(), &cmd);
  if (cmd.HelpRequested() || !cmd.Runnable()) return ParsedLine{nullptr, {}, &cmd, {}, std::move(secrets)};
  if (cmd.noArgs && !positional->empty())
    return refuse(Error{messages::UnknownCommand(positional->front(), cmd.Path())}, &cmd);
  if (auto required = CheckRequired(cmd, given); !required) return refuse(required.error(), &cmd);
  return ParsedLine{&cmd, std::move(*positional), nullptr, std::move(given), std::move(secrets)};
}

}  // namespace tarnwick::cli
