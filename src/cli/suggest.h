#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tarnwick::cli {

// Edit distance counting byte insertions, deletions and replacements.
size_t Levenshtein(std::string_view a, std::string_view b);

// The names of the available subcommands (never `help`) that are within
// distance 2 of the word or begin with it, both compared in small letters, in
// attachment order.
std::vector<std::string> SuggestCommands(const Command& parent, std::string_view word);

}  // namespace tarnwick::cli
