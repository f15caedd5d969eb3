#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::cli {

// The text in double quotes with backslash escapes for quotes, backslashes,
// control characters and bytes that are not UTF-8.
std::string Quote(std::string_view text);

// One byte in single quotes, escaped like Quote.
std::string QuoteChar(char c);

// The words, each between back quotes (or quoted when a back quote or control
// character rules that out), separated by spaces, inside square brackets.
std::string BackquoteList(std::span<const std::string> words);

std::string PadRight(std::string_view text, size_t width);

std::string TrimRight(std::string_view text);

}  // namespace tarnwick::cli
