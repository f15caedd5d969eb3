#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/text.h"

namespace tarnwick::cli {

// The words, each between back quotes (or quoted when a back quote or control
// character rules that out), separated by spaces, inside square brackets.
std::string BackquoteList(std::span<const std::string> words);

std::string PadRight(std::string_view text, size_t width);

std::string TrimRight(std::string_view text);

}  // namespace tarnwick::cli
