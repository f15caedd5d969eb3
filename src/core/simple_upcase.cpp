#include "core/simple_upcase.h"

#include <algorithm>

#include "core/text.h"

namespace tarnwick {

char32_t SimpleUpcase(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  if (c > 0xFFFF) return c;
  auto at = std::lower_bound(kSimpleUpcase.begin(), kSimpleUpcase.end(), c,
                             [](const UpcasePair& pair, char32_t key) { return pair.from < key; });
  return at != kSimpleUpcase.end() && at->from == c ? at->to : c;
}

std::string SimpleUpcase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto decoded = DecodeUtf8(text);
    if (!decoded) {
      out.push_back(text[0]);
      text.remove_prefix(1);
      continue;
    }
    AppendUtf8(out, SimpleUpcase(decoded->codePoint));
    text.remove_prefix(decoded->length);
  }
  return out;
}

}  // namespace tarnwick
