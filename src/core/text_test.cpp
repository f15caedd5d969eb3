/*
 * Checks the text helpers by exact bytes: decoding, case folding, quoting, escaping and bounding
 * outside text, wiping, and SafeText. Several tests loop over a table of inputs and name the
 * failing case with SCOPED_TRACE or a streamed value. Shown is compared with ShownWhole, which
 * escapes alike but has no bound, so the two differ only when a value was cut. The static
 * assertions fix which types convert to SafeText, and a breach there stops the build.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace tarnwick {
namespace {

TEST(Utf8, DecodesOnlyWellFormedCharacters) {
  struct Case {
    std::string text;
    std::optional<char32_t> codePoint;
  };
  // Several rejected rows would yield a value in a lenient decoder: C0 8A would come out as
  // U+000A, ED A0 80 as U+D800 and F4 90 80 80 as U+110000. The accepted rows cover lengths of one
  // to four bytes, up to the highest code point.
  const Case cases[] = {
      {"A", U'A'},
      {"\xC3\xA9", U'\u00E9'},
      {"\xE2\x9C\x96", U'\u2716'},
      {"\xF0\x9F\x98\x80", U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
      {"\xC0\x8A", std::nullopt},          // overlong line feed
      {"\xC1\xBF", std::nullopt},          // overlong
      {"\xE0\x80\x8A", std::nullopt},      // overlong, three bytes
      {"\xF0\x80\x80\x8A", std::nullopt},  // overlong, four bytes
      {"\xED\xA0\x80", std::nullopt},      // surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
      {"\xF5\x80\x80\x80", std::nullopt},
      {"\x80", std::nullopt},          // lone continuation
      {"\xE2\x9C", std::nullopt},      // cut short
      {"\xE2\x41\x96", std::nullopt},  // bad continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    auto decoded = DecodeUtf8(c.text);
    // Ends the test on a mismatch, so *c.codePoint below is read only when it holds a value.
    ASSERT_EQ(decoded.has_value(), c.codePoint.has_value());
    if (decoded) {
      EXPECT_EQ(decoded->codePoint, *c.codePoint);
      EXPECT_EQ(decoded->length, c.text.size());
    }
  }
  EXPECT_TRUE(IsUtf8("Zoë-db ✖"));
  EXPECT_FALSE(IsUtf8("ok\xC0\x8A"));
}

TEST(AsciiCase, FoldsLettersOnly) {
  EXPECT_EQ(AsciiLower("AZaz@[`{ÄÖ"), "azaz@[`{ÄÖ");
  EXPECT_TRUE(EqualsIgnoreAsciiCase("Content-TYPE", "content-type"));
  // @ and ` are 0x40 and 0x60, [ and { are 0x5B and 0x7B. Each pair differs only in bit 0x20, as A
  // and a do, so a fold that set the bit without a range check would match them.
  EXPECT_FALSE(EqualsIgnoreAsciiCase("@", "`"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("[", "{"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("id", "idx"));
}

TEST(Quote, EscapesLikeGo) {
  EXPECT_EQ(Quote("restore"), "\"restore\"");
  EXPECT_EQ(Quote("a\"b\\c\n\x1b\x7f\xC0"), "\"a\\\"b\\\\c\\n\\x1b\\x7f\\xc0\"");
  // C2 9B is well-formed UTF-8 for U+009B, so it is escaped by code point, while the stray C0
  // above is escaped as a byte.
  EXPECT_EQ(Quote("Zoë \xC2\x9B"), "\"Zoë \\u009b\"");
  EXPECT_EQ(QuoteChar('x'), "'x'");
  EXPECT_EQ(QuoteChar('\''), "'\\''");
}

TEST(Shown, RendersHostileTextVisiblyOnOneLine) {
  struct Case {
    std::string name, outside, shown;
  };
  // The NUL row passes its length, 6, because building from the bare literal would stop at the
  // NUL. The C1 literal is split because a hex escape takes every hex digit that follows and would
  // swallow the 2 of 2J.
  const Case cases[] = {
      {"printable text is unchanged", "C:\\dunmoor\\Zoë-db ✖.zip", "C:\\dunmoor\\Zoë-db ✖.zip"},
      {"terminal title (OSC)", "\x1b]0;pwned\x07", "\\x1b]0;pwned\\x07"},
      {"clear screen (CSI)", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"forged report line", "web-1\r\n✓ Successfully restored", "web-1\\r\\n✓ Successfully restored"},
      {"tab, NUL and DEL", std::string("a\tb\0c\x7f", 6), "a\\tb\\x00c\\x7f"},
      {"C1 control (8-bit CSI)",
       "a\xC2\x9B"
       "2J",
       "a\\u009b2J"},
      {"invalid and overlong UTF-8", "\xFF\xC0\x8A", "\\xff\\xc0\\x8a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shown(c.outside), c.shown);
    EXPECT_EQ(ShownWhole(c.outside), c.shown);
  }
}

TEST(Shown, TheBoundIsOnTheShownFormEscapesIncluded) {
  struct Case {
    std::string outside;
    bool whole;
  } cases[] = {
      {std::string(kShownLimit, 'a'), true},
      {std::string(kShownLimit + 1, 'a'), false},
      // 297 bytes of value, 300 shown: the escape fits exactly.
      {std::string(kShownLimit - 4, 'a') + "\x1b", true},
      // 295 bytes of value, 304 shown: the escapes push it past.
      {std::string(kShownLimit - 10, 'a') + "\xe2\x80\xae\x1b\x1b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outside.size());
    const std::string shown = Shown(c.outside);
    EXPECT_LE(shown.size(), kShownLimit);
    // Equality means nothing was cut; the length suffix must then be absent, and present
    // otherwise.
    EXPECT_EQ(shown == ShownWhole(c.outside), c.whole) << shown.size();
    EXPECT_EQ(shown.ends_with(" (" + std::to_string(c.outside.size()) + " bytes)"), !c.whole);
  }
}

TEST(Shown, ShortensALongValueAndGivesItsLength) {
  const std::string huge(10 * 1024 * 1024, '7');
  const std::string shown = Shown(huge);
  EXPECT_LE(shown.size(), kShownLimit);
  EXPECT_TRUE(shown.starts_with("7777"));
  EXPECT_TRUE(shown.ends_with("\u2026 (10485760 bytes)")) << shown;

  // Escapes and multi-byte characters are never cut in half.
  for (const std::string unit : {"\x1b", "ë", "✖", "\xC2\x9B"}) {
    std::string value;
    while (value.size() < 4 * kShownLimit) value += unit;
    std::string cut = Shown(value);
    SCOPED_TRACE(cut);
    EXPECT_LE(cut.size(), kShownLimit);
    std::string body = cut.substr(0, cut.rfind("\u2026"));
    EXPECT_TRUE(IsUtf8(body));
    EXPECT_EQ(body.size() % ShownWhole(unit).size(), 0u);
  }
  EXPECT_EQ(ShownWhole(huge), huge);
}

TEST(OneLine, JoinsADriverErrorStack) {
  EXPECT_EQ(OneLine("ORA-06550: line 1, column 7:\nPLS-00201: identifier 'X' must be declared\r\n"
                    "ORA-06550: line 1, column 7:\n  PL/SQL: Statement ignored\n\n"),
            "ORA-06550: line 1, column 7:; PLS-00201: identifier 'X' must be declared; ORA-06550: line 1, column 7:; "
            "PL/SQL: Statement ignored");
  EXPECT_EQ(OneLine("ORA-01017: invalid username/password; logon denied"),
            "ORA-01017: invalid username/password; logon denied");
}

TEST(FailureLine, KeepsEveryFailureOnOneLine) {
  EXPECT_EQ(FailureLine("Error zipping zip file: write('/tmp/out'): No space left on device"),
            "✖ Error zipping zip file: write('/tmp/out'): No space left on device\n");
  EXPECT_EQ(FailureLine("Error querying Oracle: ORA-1\nORA-2\x1b[31m"),
            "✖ Error querying Oracle: ORA-1\\nORA-2\\x1b[31m\n");
  // The message keeps its own final line feed and gains another, hence the two at the end.
  EXPECT_EQ(OwnFailureLine("Error running the command: unknown command \"x\"\n\nDid you mean this?\n\ty\n"),
            "✖ Error running the command: unknown command \"x\"\n\nDid you mean this?\n\ty\n\n");
}

// The console takes only SafeText: a string from outside does not convert,
// so printing one raw does not compile; only a literal does.
static_assert(!std::is_convertible_v<std::string, SafeText>);
static_assert(!std::is_convertible_v<std::string_view, SafeText>);
static_assert(!std::is_convertible_v<const char*, SafeText>);
// The constructor from std::string is private, so even an explicit SafeText(name) is refused
// outside the class; such text has to enter through a named function.
static_assert(!std::is_constructible_v<SafeText, std::string>);
static_assert(std::is_convertible_v<const char (&)[6], SafeText>);

TEST(SafeText, JoinsOwnWordsWithEscapedOutsideValues) {
  const std::string name = "a\x1b[2J\nb";
  SafeText line = "agent '" + SafeText::Shown(name) + "': " + SafeText::Number(-3) + "\n";
  EXPECT_EQ(line, "agent 'a\\x1b[2J\\nb': -3\n");
  const std::size_t before = line.view().size();
  line += SafeText::ShownWhole(std::string(2 * kShownLimit, 'x'));
  EXPECT_EQ(line.view().size(), before + 2 * kShownLimit);  // a path is never shortened
  EXPECT_EQ(SafeText::Shown(std::string(2 * kShownLimit, 'x')).view(), Shown(std::string(2 * kShownLimit, 'x')));
  // Built from a literal, the text is the literal's bytes, embedded NULs too.
  EXPECT_EQ(SafeText("a\0b").view(), std::string_view("a\0b", 3));
}

TEST(Text, InvisibleFormatCharactersAreEscapedLikeC1) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"a\u202Eb", "a\\u202eb"},
      {"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066x\u2069", "\\u2066x\\u2069"},
      {"zero\u200Bwidth\u200D", "zero\\u200bwidth\\u200d"},
      {"\uFEFFbom", "\\ufeffbom"},
      {"tag\U000E0041", "tag\\U000e0041"},
      {"soft\u00ADhyphen", "soft\\u00adhyphen"},
      {"\u0085", "\\u0085"},
      // Printable neighbours stay as they are.
      {"\u2027\u2030 \u05D0\u0627 \u2070", "\u2027\u2030 \u05D0\u0627 \u2070"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(c.text), c.shown) << c.text;
    EXPECT_EQ(Quote(c.text), std::string("\"") + c.shown + "\"") << c.text;
  }
  // The cut of a long value never splits an escape.
  const std::string shown = Shown(std::string(255, 'x') + std::string(20, '\0') + "\U000E0041");
  // The value is 279 bytes raw but 345 once escaped (255 + 20 * 4 + 10), so it is the rendered
  // size that forces the cut.
  EXPECT_LE(shown.size(), kShownLimit);
}

TEST(Text, WipeZeroesTheBytesAndEmpties) {
  std::string secret = "a fairly long password, longer than the small-string buffer";
  // Taken before Wipe, because the emptied string no longer gives access to its old bytes. The
  // final check needs Wipe to leave this buffer allocated.
  const char* bytes = secret.data();
  const std::size_t size = secret.size();
  Wipe(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(std::string(bytes, size), std::string(size, '\0'));
}

}  // namespace
}  // namespace tarnwick
