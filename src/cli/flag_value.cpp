#include "cli/flag_value.h"

#include <array>
#include <limits>
#include <string>

#include "cli/text.h"
#include "core/text.h"

namespace tarnwick::cli {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every base in use, so the caller's digit test refuses the character.
  return 99;
}

// The base a number's prefix gives: "0x", "0o", "0b", or a bare leading 0
// for octal. The prefix is taken off the text.
struct BasePrefix {
  unsigned base = 10;
  bool prefixed = false;  // an underscore may follow the prefix
  bool bareZero = false;  // the leading 0 of an octal number is itself a digit
};

BasePrefix TakeBasePrefix(std::string_view& s) {
  if (s.size() < 2 || s[0] != '0') return {};
  switch (s[1]) {
    case 'x':
    case 'X':
      s.remove_prefix(2);
      return {16, true, false};
    case 'o':
    case 'O':
      s.remove_prefix(2);
      return {8, true, false};
    case 'b':
    case 'B':
      s.remove_prefix(2);
      return {2, true, false};
    default:
      // "010" leaves "10" in base 8, which is 8; "08" fails later because 8 is no octal digit.
      s.remove_prefix(1);
      return {8, true, true};
  }
}

// Copied straight into the field, with no temporary left behind; a secret
// given twice has its first value wiped before the field takes the second.
void AssignText(std::string& field, std::string_view text, Secret secret) {
  if (secret != Secret::None) Wipe(field);
  field.assign(text);
}

}  // namespace

Result<std::int64_t> ParseInt(std::string_view text) {
  const std::string invalid = "not a whole number";
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const BasePrefix prefix = TakeBasePrefix(s);
  const unsigned base = prefix.base;
  bool previousDigit = prefix.prefixed;
  bool anyDigit = prefix.bareZero;
  // The magnitude is read unsigned, so a negative number may reach 2^63, one more than a positive
  // one.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : s) {
    if (c == '_') {
      if (!previousDigit) return Fail(invalid);
      previousDigit = false;
      continue;
    }
    int digit = DigitValue(c);
    if (digit >= static_cast<int>(base)) return Fail(invalid);
    // Tests value * base + digit > limit without computing it. For "9223372036854775808" value is
    // 922337203685477580 at the last digit and (limit - 8) / 10 is 922337203685477579, so it
    // overflows. The loop goes on, so that a bad character further along is still reported as
    // malformed.
    if (value > (limit - static_cast<std::uint64_t>(digit)) / base) overflow = true;
    if (!overflow) value = value * base + static_cast<std::uint64_t>(digit);
    previousDigit = true;
    anyDigit = true;
  }
  // Refuses text without digits, such as "-" or "0x", and a trailing underscore.
  if (!anyDigit || !previousDigit) return Fail(invalid);
  if (overflow) return Fail("out of the signed 64-bit range");
  // 2^63 has no positive int64 form to negate, so the minimum is returned directly.
  if (negative)
    return value == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(value);
  return static_cast<std::int64_t>(value);
}

Result<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  for (auto word : kTrue)
    if (text == word) return true;
  for (auto word : kFalse)
    if (text == word) return false;
  return Fail("not a boolean (use true or false)");
}

Result<void> SetFlagValue(const Flag& flag, std::string_view text) {
  if (auto* b = std::get_if<bool*>(&flag.target)) {
    auto value = ParseBool(text);
    if (!value) return std::unexpected(value.error());
    **b = *value;
  } else if (auto* i = std::get_if<std::int64_t*>(&flag.target)) {
    auto value = ParseInt(text);
    if (!value) return std::unexpected(value.error());
    **i = *value;
  } else if (auto* s = std::get_if<std::string*>(&flag.target)) {
    AssignText(**s, text, flag.secret);
  } else {
    auto& given = *std::get<std::optional<std::string>*>(flag.target);
    if (!given) given.emplace();
    AssignText(*given, text, flag.secret);
  }
  return {};
}

}  // namespace tarnwick::cli
