#include "cli/text.h"

#include <algorithm>

#include "core/text.h"

namespace tarnwick::cli {
std::string BackquoteList(std::span<const std::string> words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    const std::string& word = words[i];
    // Back quotes only where the word shows as it is: valid UTF-8 with no
    // back quote and no control character.
    bool plain = word.find('`') == std::string::npos && ShownWhole(word) == word;
    out += plain ? "`" + word + "`" : Quote(word);
  }
  return out + "]";
}

std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(" \t\n\r\v\f");
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

}  // namespace tarnwick::cli
