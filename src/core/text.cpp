#include "core/text.h"

#include <algorithm>

namespace tarnwick {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, const char* prefix, unsigned value) {
  out += prefix;
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}

// Characters that are not drawn but change how the text around them is
// shown: the bidirectional controls (U+202A-U+202E, U+2066-U+2069), which
// can make a line read backwards, and the other format characters
// (zero-width spaces and joiners, the soft hyphen, the byte-order mark,
// tags).
bool IsInvisibleFormat(char32_t cp) {
  return cp == 0xAD || cp == 0x61C || cp == 0x70F || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0x110BD || cp == 0x110CD || (cp >= 0x13430 && cp <= 0x1343F) ||
         (cp >= 0x1BCA0 && cp <= 0x1BCA3) || (cp >= 0x1D173 && cp <= 0x1D17A) || cp == 0xE0001 ||
         (cp >= 0xE0020 && cp <= 0xE007F);
}

// A character that must not reach the console as itself (C1 controls and
// invisible format characters) as \uXXXX or \UXXXXXXXX.
bool AppendEscapedCodePoint(std::string& out, char32_t cp) {
  if (cp >= 0xA0 && !IsInvisibleFormat(cp)) return false;
  const bool wide = cp > 0xFFFF;
  out += wide ? "\\U" : "\\u";
  for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
  return true;
}

// A well-formed UTF-8 character at the start of text moves to out, escaped
// if it must be; false, with nothing taken, where text starts otherwise.
bool TakeUtf8Char(std::string& out, std::string_view& text) {
  auto decoded = DecodeUtf8(text);
  if (!decoded) return false;
  if (!AppendEscapedCodePoint(out, decoded->codePoint)) out.append(text.substr(0, decoded->length));
  text.remove_prefix(decoded->length);
  return true;
}

// Backslash escapes shared by Quote and QuoteChar: Go's %q style.
void AppendQuoted(std::string& out, std::string_view text, char quote) {
  while (!text.empty()) {
    auto c = static_cast<unsigned char>(text[0]);
    if (c >= 0x80 && TakeUtf8Char(out, text)) continue;
    text.remove_prefix(1);
    switch (c) {
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += quote;
    } else if (c < 0x20 || c >= 0x7F) {
      AppendHexByte(out, "\\x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

// The escapes of Shown, stopping once out has grown past limit bytes; returns
// whether all of text was rendered within limit bytes. The bound is on the
// rendering, escapes included, not on the value.
bool AppendShown(std::string& out, std::string_view text, std::size_t limit) {
  while (!text.empty()) {
    if (out.size() > limit) return false;
    auto c = static_cast<unsigned char>(text[0]);
    if (c >= 0x80) {
      if (TakeUtf8Char(out, text)) continue;
      AppendHexByte(out, "\\x", c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendHexByte(out, "\\x", c);
    } else {
      out += static_cast<char>(c);
    }
    text.remove_prefix(1);
  }
  return out.size() <= limit;
}

}  // namespace

std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // a continuation byte, an overlong lead (C0, C1) or past U+10FFFF
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<Utf8Char> DecodeUtf8(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = Utf8SequenceLength(lead);
  if (length == 0 || length > text.size()) return std::nullopt;
  if (length == 1) return Utf8Char{lead, 1};
  char32_t cp = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (next & 0x3Fu);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Utf8Char{cp, length};
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    auto decoded = DecodeUtf8(text);
    if (!decoded) return false;
    text.remove_prefix(decoded->length);
  }
  return true;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  AppendQuoted(out, text, '"');
  return out + "\"";
}

std::string QuoteChar(char c) {
  std::string out = "'";
  AppendQuoted(out, std::string_view(&c, 1), '\'');
  return out + "'";
}

std::string Shown(std::string_view outside) {
  std::string out;
  // Cut a little short of the limit so the mark fits within it.
  constexpr std::size_t kKept = kShownLimit - 40;
  if (AppendShown(out, outside, kShownLimit)) return out;
  // Back off to a character boundary of the rendering, which holds only
  // escapes and whole UTF-8 characters.
  out.resize(kKept);
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  if (auto slash = out.rfind('\\'); slash != std::string::npos && out.size() - slash < 10) out.resize(slash);
  return out + "\u2026 (" + std::to_string(outside.size()) + " bytes)";
}

std::string ShownWhole(std::string_view outside) {
  std::string out;
  AppendShown(out, outside, std::string::npos);
  return out;
}

void Wipe(std::string& secret) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

std::string OneLine(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

SafeText SafeText::Shown(std::string_view outside) { return SafeText(tarnwick::Shown(outside)); }

SafeText SafeText::ShownWhole(std::string_view outside) { return SafeText(tarnwick::ShownWhole(outside)); }

SafeText& SafeText::operator+=(const SafeText& more) {
  if (!built_) built_.emplace(literal_);
  built_->append(more.view());
  return *this;
}

SafeText FailureLine(std::string_view message) { return "\u2716 " + SafeText::ShownWhole(message) + "\n"; }

SafeText OwnFailureLine(const SafeText& message) { return "\u2716 " + message + "\n"; }

}  // namespace tarnwick
