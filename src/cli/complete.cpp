/*
 * Answers the shell's request for completions: from the words typed so far it works out what may
 * stand at the cursor. CompletionReply splits off the last word, lets FindCommand resolve the
 * earlier ones to a command, and then picks one source: the value of a pending flag, flag names,
 * help topics or subcommands. Candidate lists come sorted by name, and the reply ends with the
 * directive for the shell.
 */
#include "cli/complete.h"

#include <algorithm>
#include <vector>

#include "cli/parser.h"

namespace tarnwick::cli {
namespace {

struct Candidate {
  std::string name;
  std::string description;
};

// The reply holds one candidate a line, so a line break in a usage text would split it. Without
// one, find gives npos and substr keeps the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The flag whose value the word at the cursor is, if the word before it is a
// flag that takes a value and was written without "=".
const Flag* PendingValueFlag(Command& cmd, std::span<const std::string> prior) {
  if (prior.empty()) return nullptr;
  const std::string& last = prior.back();
  if (!last.starts_with("--") || last.find('=') != std::string::npos) return nullptr;
  const Flag* flag = cmd.FindFlag(std::string_view(last).substr(2));
  // A switch takes no separate value, so the word after it may be another flag and null is
  // returned.
  return flag && flag->Type() != FlagType::Bool ? flag : nullptr;
}

std::vector<Candidate> SubcommandCandidates(const Command& cmd, const std::string& prefix) {
  std::vector<Candidate> out;
  for (const auto& child : cmd.Commands()) {
    if (child->hidden || !(child->Available() || child->isHelpCommand)) continue;
    if (child->Name().starts_with(prefix)) out.push_back({child->Name(), child->Short()});
  }
  std::ranges::sort(out, {}, &Candidate::name);
  return out;
}

std::vector<Candidate> FlagCandidates(const Command& cmd, std::span<const std::string> prior,
                                      const std::string& prefix) {
  std::vector<Candidate> out;
  for (const Flag& flag : cmd.Flags()) {
    std::string word = "--" + flag.name;
    // A flag counts as given in both forms; the "=" in the second test keeps "--folders" from
    // counting as "--folder".
    bool given =
        std::ranges::any_of(prior, [&](const std::string& w) { return w == word || w.starts_with(word + "="); });
    if (!given && word.starts_with(prefix)) out.push_back({word, FirstLine(flag.usage)});
  }
  std::ranges::sort(out, {}, &Candidate::name);
  return out;
}

}  // namespace

std::string CompletionReply(Command& root, std::span<const std::string> words, bool descriptions) {
  std::string current = words.empty() ? "" : words.back();
  // An empty request must not reach first(), where size() - 1 would wrap round.
  std::span<const std::string> prior = words.empty() ? words : words.first(words.size() - 1);

  Lookup lookup = FindCommand(root, prior);
  Command& cmd = *lookup.command;
  bool afterDashes = std::ranges::find(lookup.rest, "--") != lookup.rest.end();

  std::vector<Candidate> candidates;
  int directive = kDirectiveNoFileComp;
  if (const Flag* flag = afterDashes ? nullptr : PendingValueFlag(cmd, lookup.rest)) {
    if (flag->filename) directive = kDirectiveDefault;
    // Tested second, so it wins when a flag has both marks.
    if (flag->directory) directive = kDirectiveFilterDirs;
  } else if (!afterDashes && current.starts_with("-")) {
    if (current.find('=') == std::string::npos) candidates = FlagCandidates(cmd, lookup.rest, current);
  } else if (cmd.isHelpCommand) {
    // `help` completes the command path it will describe.
    Lookup topic = FindCommand(root, lookup.rest);
    candidates = SubcommandCandidates(*topic.command, current);
  } else if (lookup.rest.empty() || std::ranges::all_of(lookup.rest, [](auto& w) { return w.starts_with("-"); })) {
    // Subcommands are offered only while no positional word has been given; words starting with
    // "-" do not count as one.
    candidates = SubcommandCandidates(cmd, current);
  }

  std::string reply;
  for (const Candidate& c : candidates) {
    reply += c.name;
    if (descriptions && !c.description.empty()) reply += "\t" + c.description;
    reply += "\n";
  }
  return reply + ":" + std::to_string(directive) + "\n";
}

}  // namespace tarnwick::cli
