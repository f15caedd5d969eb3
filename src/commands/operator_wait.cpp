#include "commands/operator_wait.h"

#include "core/text.h"

namespace tarnwick::commands {
namespace {

bool IsSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr char32_t kEnd = 0xFFFFFFFF;
constexpr char32_t kInterrupted = 0xFFFFFFFE;
constexpr char32_t kInvalid = 0xFFFD;

// The next UTF-8 character, kEnd at end of input, kInterrupted for Ctrl-C,
// kInvalid for a malformed
// sequence (which can never be white space, so it needs no more care). Bytes
// are read only as far as the lead byte promises, so nothing past the line
// feed is consumed.
Result<char32_t> ReadCodePoint(Console& console) {
  auto first = console.ReadChar();
  if (!first) return std::unexpected(first.error());
  if (*first == Console::kInterrupted) return kInterrupted;
  if (*first < 0) return kEnd;
  char bytes[4] = {static_cast<char>(*first)};
  const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(bytes[0]));
  if (length == 0) return kInvalid;
  for (std::size_t i = 1; i < length; ++i) {
    auto next = console.ReadChar();
    if (!next) return std::unexpected(next.error());
    if (*next == Console::kInterrupted) return kInterrupted;
    if (*next < 0) return kInvalid;
    bytes[i] = static_cast<char>(*next);
  }
  auto decoded = DecodeUtf8(std::string_view(bytes, length));
  return decoded ? decoded->codePoint : kInvalid;
}

}  // namespace

Result<OperatorAnswer> WaitForNewline(Console& console) {
  for (;;) {
    auto read = ReadCodePoint(console);
    if (!read) return std::unexpected(read.error());
    char32_t c = *read;
    if (c == kInterrupted) return OperatorAnswer::Interrupted;
    if (c == kEnd || c == U'\n') return OperatorAnswer::Enter;
    if (!IsSpace(c)) return Fail("expected newline");
  }
}

}  // namespace tarnwick::commands
