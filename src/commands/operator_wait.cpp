#include "commands/operator_wait.h"

namespace tarnwick::commands {
namespace {

bool IsSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr char32_t kEnd = 0xFFFFFFFF;
constexpr char32_t kInvalid = 0xFFFD;

// The next UTF-8 character, kEnd at end of input, kInvalid for a malformed
// sequence (which can never be white space, so it needs no more care).
Result<char32_t> ReadCodePoint(Console& console) {
  auto first = console.ReadChar();
  if (!first) return std::unexpected(first.error());
  int b0 = *first;
  if (b0 < 0) return kEnd;
  if (b0 < 0x80) return static_cast<char32_t>(b0);
  int more = (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
  if (more < 0) return kInvalid;
  char32_t c = static_cast<char32_t>(b0) & (0x3Fu >> more);
  for (int i = 0; i < more; ++i) {
    auto next = console.ReadChar();
    if (!next) return std::unexpected(next.error());
    int b = *next;
    if (b < 0 || (b & 0xC0) != 0x80) return kInvalid;
    c = (c << 6) | static_cast<char32_t>(b & 0x3F);
  }
  return c;
}

}  // namespace

Result<void> WaitForNewline(Console& console) {
  for (;;) {
    auto read = ReadCodePoint(console);
    if (!read) return std::unexpected(read.error());
    char32_t c = *read;
    if (c == kEnd || c == U'\n') return {};
    if (!IsSpace(c)) return Fail("expected newline");
  }
}

}  // namespace tarnwick::commands
