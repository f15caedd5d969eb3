#pragma once
// How Windows splits a command line into words, with where each character of
// each word came from, so that a word can be starred in place.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwick {

// For each word after the program name, as CommandLineToArgvW reads the
// line (quotes, backslashes before quotes, doubled quotes), the position in
// the line of each of the word's characters. Portable, so that the rules are
// tested everywhere.
std::vector<std::vector<std::size_t>> WindowsArgumentPositions(std::u16string_view line);

}  // namespace tarnwick
