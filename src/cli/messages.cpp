#include "cli/messages.h"

#include "cli/text.h"

namespace tarnwick::cli::messages {

std::string UnknownCommand(std::string_view word, std::string_view commandPath,
                           const std::vector<std::string>& suggestions) {
  std::string text = "unknown command " + Quote(word) + " for " + Quote(commandPath);
  if (!suggestions.empty()) {
    text += "\n\nDid you mean this?\n";
    for (const auto& name : suggestions) text += "\t" + name + "\n";
  }
  return text;
}

// The word the operator typed is outside text: a control character in it is
// shown escaped, never passed to the terminal.
std::string UnknownFlag(std::string_view name) { return "unknown flag: --" + Shown(name); }

std::string UnknownShorthand(char letter, std::string_view wordWithoutDash) {
  return "unknown shorthand flag: " + QuoteChar(letter) + " in -" + Shown(wordWithoutDash);
}

std::string FlagNeedsArgument(std::string_view word) { return "flag needs an argument: " + Shown(word); }

std::string BadFlagSyntax(std::string_view word) { return "bad flag syntax: " + Shown(word); }

std::string InvalidArgument(std::string_view value, std::string_view flagDisplay, std::string_view reason) {
  return "invalid argument " + Quote(value) + " for " + Quote(flagDisplay) + " flag: " + std::string(reason);
}

std::string RequiredFlagsNotSet(const std::vector<std::string>& names) {
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) joined += (i ? "\", \"" : "") + names[i];
  return "required flag(s) \"" + joined + "\" not set";
}

// BackquoteList has quoted every word that would not show as it is, so the
// guard of ShownWhole leaves these unchanged.
SafeText UnknownHelpTopic(const std::vector<std::string>& words) {
  return "Unknown help topic " + SafeText::ShownWhole(BackquoteList(words)) + "\n";
}

SafeText RunHelpForUsage(std::string_view rootName) {
  return "Run '" + SafeText::ShownWhole(rootName) + " --help' for usage.\n";
}

}  // namespace tarnwick::cli::messages
