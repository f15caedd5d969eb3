#pragma once
// Text helpers every module shares: strict UTF-8, ASCII case folding, quoting,
// and the safe rendering of outside text (archive names, server answers,
// database values, paths) for the console.

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

struct Utf8Char {
  char32_t codePoint;
  std::size_t length;  // bytes taken from the text
};

// The character at the start of text, or nothing when those bytes are not
// UTF-8: a bad lead or continuation byte, a sequence cut short, an overlong
// form, a surrogate or a value above U+10FFFF. Text must not be empty.
std::optional<Utf8Char> DecodeUtf8(std::string_view text);

// How many bytes a sequence starting with this byte has (1 to 4), or 0 when
// the byte cannot start one. Lets a reader fetch a character byte by byte.
std::size_t Utf8SequenceLength(unsigned char lead);

bool IsUtf8(std::string_view text);

// The character's UTF-8 bytes appended to out; c must be a scalar value.
void AppendUtf8(std::string& out, char32_t c);

// Only A-Z and a-z are folded; every other byte stays as it is.
char AsciiLower(char c);
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// The text in double quotes with backslash escapes for quotes, backslashes,
// control characters and bytes that are not UTF-8.
std::string Quote(std::string_view text);

// One byte in single quotes, escaped like Quote.
std::string QuoteChar(char c);

// One outside value as it may appear on the console: control characters (C0,
// DEL, C1), invisible format characters (the bidirectional controls, zero
// widths) and bytes that are not UTF-8 become visible escapes (\n, \x1b,
// \u009b, \u202e, \xc0), so it can neither break the line nor drive the terminal.
// Printable text, backslashes included, is unchanged. A rendering longer than
// kShownLimit bytes is cut and marked with the value's full length.
inline constexpr std::size_t kShownLimit = 300;
std::string Shown(std::string_view outside);

// As Shown, never shortened: for a path the operator has to use in full, which
// the file system has already bounded.
std::string ShownWhole(std::string_view outside);

// Overwrites the text with zeros before emptying it: a password that was
// sent need not stay in memory (or a core dump) for the rest of the run.
void Wipe(std::string& secret);

// A driver's multi-line message (an ORA error stack) as one line: its
// non-empty lines, trimmed, joined with "; ".
std::string OneLine(std::string_view text);

// Text that may reach the console as it stands: the program's own words, or
// outside text after escaping. The console takes nothing else, so a value
// from outside cannot be printed raw by accident: a string literal converts
// (checked at compile time), a std::string or std::string_view does not.
class SafeText {
 public:
  // The program's own words, written as a string literal.
  template <std::size_t N>
  consteval SafeText(const char (&literal)[N]) : literal_(literal, N - 1) {}

  // One outside value, escaped and bounded as Shown does.
  static SafeText Shown(std::string_view outside);
  // One outside value, escaped as ShownWhole does: a path the operator has
  // to use in full, or a message the program built (an Error's text) whose
  // outside parts went through Shown, which this leaves unchanged.
  static SafeText ShownWhole(std::string_view outside);
  template <std::integral T>
  static SafeText Number(T value) {
    return SafeText(std::to_string(value));
  }
  // Text the program made wholly from its own words, line breaks and all:
  // help, completion, the parser's messages (whose outside words are
  // already quoted). Every use says why the text is the program's own.
  static SafeText Own(std::string_view text) { return SafeText(std::string(text)); }

  std::string_view view() const { return built_ ? std::string_view(*built_) : literal_; }

  SafeText& operator+=(const SafeText& more);
  friend SafeText operator+(SafeText text, const SafeText& more) { return text += more; }
  friend bool operator==(const SafeText& text, std::string_view other) { return text.view() == other; }

 private:
  explicit SafeText(std::string text) : built_(std::move(text)) {}

  std::string_view literal_;
  std::optional<std::string> built_;
};

// A failure line: the cross, the message and a line feed. As a last guard
// the message is rendered like ShownWhole, so a value that reached it without
// Shown still cannot break the line; a message that is already safe is
// unchanged.
SafeText FailureLine(std::string_view message);

// A failure line whose message is the program's own text with any outside
// words already quoted (Quote), and may span lines by design: the parser's
// suggestions.
SafeText OwnFailureLine(const SafeText& message);

}  // namespace tarnwick
