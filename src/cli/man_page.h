#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace tarnwick::cli {

// A term and its paragraph, such as an exit status or an environment variable.
struct ManItem {
  std::string term;
  std::string text;
};

// A section that the command tree cannot supply. Texts are plain; the page
// escapes them.
struct ManSection {
  std::string heading;
  std::string intro;
  std::vector<ManItem> items;
};

// More about one flag than its help line says, set after that line.
struct ManFlagNote {
  std::string command;  // the command's path, e.g. "tarnwick theme update"
  std::string flag;     // the flag's name without dashes
  std::string text;
};

struct ManPageInfo {
  std::string source;                // the centre of the footer, e.g. "tarnwick 1.2.0"
  std::string date = {};             // the release date in the footer, e.g. "2026-12-16"
  std::vector<ManSection> sections;  // after the commands, in this order
  std::vector<ManFlagNote> flagNotes = {};
};

// The manual page, section 1, in roff with the man macros. It lists the same
// commands and flags as help does: every command help lists, from the root
// down, with its description and its flags (defaults as help shows them).
// Flags are read as they stand, so a caller that wants --help listed gives
// each command its help flag first.
std::string ManPage(const Command& root, const ManPageInfo& info);

}  // namespace tarnwick::cli
