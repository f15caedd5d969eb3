#include "platform/command_line.h"

namespace tarnwick {

std::vector<std::vector<std::size_t>> WindowsArgumentPositions(std::u16string_view line) {
  std::vector<std::vector<std::size_t>> words;
  std::size_t at = 0;
  auto blank = [&](std::size_t i) { return i < line.size() && (line[i] == u' ' || line[i] == u'\t'); };
  // The program name: up to the closing quote, or the first blank; no
  // escapes.
  if (at < line.size() && line[at] == u'"') {
    ++at;
    while (at < line.size() && line[at] != u'"') ++at;
    if (at < line.size()) ++at;
  } else {
    while (at < line.size() && !blank(at)) ++at;
  }
  while (blank(at)) ++at;
  if (at >= line.size()) return words;

  std::vector<std::size_t> word;
  std::size_t backslashes = 0;
  int quotes = 0;  // 1 inside quotes; counts a run of quotes as it goes
  while (at < line.size()) {
    const char16_t c = line[at];
    if (blank(at) && quotes == 0) {
      words.push_back(std::move(word));
      word.clear();
      backslashes = 0;
      while (blank(at)) ++at;
      if (at >= line.size()) return words;
      continue;
    }
    if (c == u'\\') {
      word.push_back(at++);
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      if (backslashes % 2 == 0) {
        // 2n backslashes and a quote: n backslashes, and the quote opens or
        // closes.
        word.resize(word.size() - backslashes / 2);
        ++quotes;
      } else {
        // 2n+1 backslashes and a quote: n backslashes and a literal quote.
        word.resize(word.size() - backslashes / 2 - 1);
        word.push_back(at);
      }
      ++at;
      backslashes = 0;
      // Each third quote of a run is a literal one.
      while (at < line.size() && line[at] == u'"') {
        if (++quotes == 3) {
          word.push_back(at);
          quotes = 0;
        }
        ++at;
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    word.push_back(at++);
    backslashes = 0;
  }
  words.push_back(std::move(word));
  return words;
}

}  // namespace tarnwick
