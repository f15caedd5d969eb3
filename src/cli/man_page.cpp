#include "cli/man_page.h"

#include <algorithm>
#include <string_view>

#include "cli/help.h"
#include "cli/text.h"

namespace tarnwick::cli {
namespace {

// Text for a roff text line: backslashes print as themselves and hyphens as
// hyphens that can be copied into a shell, never as typographic dashes.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

// A whole text line; one starting with a dot or an apostrophe would be read
// as a request.
std::string TextLine(std::string_view text) {
  std::string line = Escape(text);
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
  return line + "\n";
}

std::string Bold(std::string_view text) { return "\\fB" + Escape(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + Escape(text) + "\\fR"; }

// A description as help writes it: lines filled into paragraphs, an empty line
// between paragraphs, and tab-indented lines (commands to type) kept as they
// are, indented.
std::string Paragraphs(std::string_view description) {
  std::string text = TrimRight(description);
  std::string out;
  bool inExample = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    const bool example = !line.empty() && line[0] == '\t';
    if (example && !inExample) out += ".RS 4\n.nf\n";
    if (!example && inExample) out += ".fi\n.RE\n";
    inExample = example;
    if (example) {
      out += TextLine(line.substr(1));
    } else if (line.empty()) {
      out += ".PP\n";
    } else {
      out += TextLine(line);
    }
    start = end + 1;
  }
  if (inExample) out += ".fi\n.RE\n";
  return out;
}

std::string FlagTerm(const Flag& flag) {
  std::string term;
  if (flag.shorthand) term += Bold(std::string("-") + flag.shorthand) + ", ";
  term += Bold("--" + flag.name);
  if (flag.Type() == FlagType::Int) term += " " + Italic("int");
  if (flag.Type() == FlagType::String) term += " " + Italic("string");
  return term;
}

std::string FlagItems(const Command& cmd, const ManPageInfo& info) {
  std::vector<const Flag*> flags;
  for (const Flag& flag : cmd.Flags()) flags.push_back(&flag);
  std::ranges::sort(flags, {}, &Flag::name);
  std::string out;
  for (const Flag* flag : flags) {
    std::string text = flag->usage;
    if (!flag->defaultText.empty()) text += " (default " + flag->defaultText + ")";
    if (flag->required) text += " (required)";
    out += ".TP\n" + FlagTerm(*flag) + "\n" + TextLine(text);
    for (const ManFlagNote& note : info.flagNotes)
      if (note.command == cmd.Path() && note.flag == flag->name) out += ".IP\n" + TextLine(note.text);
  }
  return out;
}

// The use line's words after the name, such as "[command]" of help.
std::string UseArguments(const Command& cmd) {
  const std::string& use = cmd.Use();
  size_t space = use.find(' ');
  return space == std::string::npos ? std::string() : use.substr(space);
}

void Synopsis(const Command& cmd, std::string& out) {
  if (cmd.Runnable()) out += Bold(cmd.Path()) + Escape(UseArguments(cmd)) + " [" + Italic("flags") + "]\n";
  for (const Command* child : ListedCommands(cmd)) Synopsis(*child, out);
}

void CommandSections(const Command& cmd, const ManPageInfo& info, std::string& out) {
  for (const Command* child : ListedCommands(cmd)) {
    out += ".SS \"" + Escape(child->Path()) + "\"\n";
    out += Paragraphs(child->Long().empty() ? child->Short() : child->Long());
    out += FlagItems(*child, info);
    CommandSections(*child, info, out);
  }
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string ManPage(const Command& root, const ManPageInfo& info) {
  std::string out = ".TH " + Escape(Upper(root.Name())) + " 1 \"" + Escape(info.date) + "\" \"" + Escape(info.source) +
                    "\" \"User Commands\"\n";
  out += ".SH NAME\n" + Escape(root.Name()) + " \\- " + TextLine(root.Short());
  out += ".SH SYNOPSIS\n.nf\n";
  if (root.HasAvailableSubcommands())
    out += Bold(root.Name()) + " " + Italic("command") + " [" + Italic("flags") + "]\n";
  Synopsis(root, out);
  out += ".fi\n";
  out += ".SH DESCRIPTION\n" + Paragraphs(root.Long().empty() ? root.Short() : root.Long());
  if (!root.Flags().empty()) out += ".SH FLAGS\n" + FlagItems(root, info);
  if (root.HasAvailableSubcommands()) {
    out += ".SH COMMANDS\n";
    CommandSections(root, info, out);
  }
  for (const ManSection& section : info.sections) {
    out += ".SH " + Escape(Upper(section.heading)) + "\n";
    if (!section.intro.empty()) out += Paragraphs(section.intro);
    for (const ManItem& item : section.items) out += ".TP\n" + Bold(item.term) + "\n" + Paragraphs(item.text);
  }
  return out;
}

}  // namespace tarnwick::cli
