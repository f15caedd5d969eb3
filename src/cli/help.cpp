/*
 * Lays out the usage and help text of a command. HelpText puts the description before the same
 * Usage block that UsageText returns alone, and Usage adds the command and flag sections only when
 * there is something to show. Both tables measure their names first and then pad, so that the
 * descriptions line up in a column.
 */
#include "cli/help.h"

#include <algorithm>
#include <vector>

#include "cli/text.h"

namespace tarnwick::cli {
namespace {

constexpr size_t kMinNameWidth = 11;
constexpr size_t kUsageGap = 3;

std::string FlagLeftPart(const Flag& flag) {
  // Six spaces are as wide as "  -x, ", so the long names line up with or without a shorthand.
  std::string left = flag.shorthand ? std::string("  -") + flag.shorthand + ", " : "      ";
  left += "--" + flag.name;
  if (flag.Type() == FlagType::Int) left += " int";
  if (flag.Type() == FlagType::String) left += " string";
  return left;
}

std::string FlagLines(const Command& cmd) {
  std::vector<const Flag*> flags;
  for (const Flag& flag : cmd.Flags()) flags.push_back(&flag);
  // Only the pointers are sorted; the command's own flag order stays.
  std::ranges::sort(flags, {}, &Flag::name);
  size_t width = 0;
  for (const Flag* flag : flags) width = std::max(width, FlagLeftPart(*flag).size());
  std::string out;
  for (const Flag* flag : flags) {
    out += PadRight(FlagLeftPart(*flag), width + kUsageGap) + flag->usage;
    if (!flag->defaultText.empty()) out += " (default " + flag->defaultText + ")";
    out += "\n";
  }
  return out;
}

std::string CommandLines(const Command& cmd) {
  // A floor for the column: only a longer name widens it.
  size_t width = kMinNameWidth;
  // Hidden commands are no part of the layout, their width included.
  for (const auto& child : cmd.Commands())
    if (!child->hidden) width = std::max(width, child->Name().size());
  std::string out;
  for (const Command* child : ListedCommands(cmd))
    out += "  " + PadRight(child->Name(), width) + " " + child->Short() + "\n";
  return out;
}

std::string Usage(const Command& cmd) {
  const bool hasCommands = cmd.HasAvailableSubcommands();
  std::string out = "Usage:\n";
  // A command that runs and also has subcommands gets both usage lines.
  if (cmd.Runnable()) out += "  " + cmd.Path() + " [flags]\n";
  if (hasCommands) out += "  " + cmd.Path() + " [command]\n";
  if (hasCommands) out += "\nAvailable Commands:\n" + CommandLines(cmd);
  if (!cmd.Flags().empty()) out += "\nFlags:\n" + FlagLines(cmd);
  if (hasCommands) out += "\nUse \"" + cmd.Path() + " [command] --help\" for more information about a command.\n";
  return out;
}

}  // namespace

// The pointers still belong to the tree under cmd, so they are valid only as long as its children
// are.
std::vector<const Command*> ListedCommands(const Command& cmd) {
  std::vector<const Command*> listed;
  for (const auto& child : cmd.Commands())
    if (child->Available() || child->isHelpCommand) listed.push_back(child.get());
  std::ranges::sort(listed, {}, &Command::Name);
  return listed;
}

// Help shows only the command tree's names, descriptions and defaults, all
// the program's own, laid out on several lines.
SafeText UsageText(const Command& cmd) { return SafeText::Own(Usage(cmd)); }

SafeText HelpText(const Command& cmd) {
  // Trimming the description keeps the gap before the usage at one blank line, even if the text
  // ends in line breaks.
  const std::string& description = cmd.Long().empty() ? cmd.Short() : cmd.Long();
  return SafeText::Own(TrimRight(description) + "\n\n" + Usage(cmd));
}

}  // namespace tarnwick::cli
