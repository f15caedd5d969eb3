#include "cli/flag_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace tarnwick::cli {
namespace {

TEST(ParseInt, AcceptsBasesSignsAndUnderscores) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 0},
      {"5", 5},
      {"-5", -5},
      {"+7", 7},
      {"010", 8},
      {"0x18", 24},
      {"0X1f", 31},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"0B1", 1},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"0_7", 7},
      {"-0x10", -16},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"0x7fff_ffff_ffff_ffff", std::numeric_limits<std::int64_t>::max()},
  };
  for (auto [text, want] : cases) {
    auto got = ParseInt(text);
    // Stops the test on a failure, since the next line reads a value that would not exist.
    ASSERT_TRUE(got) << text << ": " << got.error().message;
    EXPECT_EQ(*got, want) << text;
  }
}

TEST(ParseInt, RefusesMalformedAndOutOfRange) {
  // "08" and "0b2" hold digits outside their base, and "0x-1" has its sign behind the prefix,
  // where it is no longer accepted.
  for (const char* text : {"", "abc", "-", "+", "0x", "0o", "0b", "0b2", "08", "1__0", "_1", "1_", "0x1F_", "1.5",
                           "1e3", " 1", "1 ", "--1", "0x-1"}) {
    auto got = ParseInt(text);
    EXPECT_FALSE(got) << text;
    // EXPECT_FALSE lets the test go on, and error() may only be read from a failed result.
    if (!got) {
      EXPECT_EQ(got.error().message, "not a whole number") << text;
    }
  }
  for (const char* text :
       {"9223372036854775808", "-9223372036854775809", "0x8000000000000000", "99999999999999999999999"}) {
    auto got = ParseInt(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().message, "out of the signed 64-bit range") << text;
  }
}

TEST(ParseBool, AcceptsExactlyTheDocumentedForms) {
  for (const char* text : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(text), true) << text;
  // Comparing with false itself matters: a refused text gives an error, which does not equal
  // false.
  for (const char* text : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBool(text), false) << text;
  for (const char* text : {"", "yes", "tRUE", "2", " true"}) EXPECT_FALSE(ParseBool(text)) << text;
}

TEST(SetFlagValue, StoresValueInTheBoundField) {
  std::string host = "x";
  std::optional<std::string> apply = "left over";
  Command cmd("c", "c");
  cmd.AddStringFlag(host, "host", "", "h");
  cmd.AddStringFlag(apply, "apply", "a");
  EXPECT_EQ(host, "");  // registration writes the default
  EXPECT_FALSE(apply);
  ASSERT_TRUE(SetFlagValue(*cmd.FindFlag("host"), "db"));
  EXPECT_EQ(host, "db");
  ASSERT_TRUE(SetFlagValue(*cmd.FindFlag("apply"), ""));
  EXPECT_EQ(apply, "");  // an empty value still counts as given
  std::int64_t n = 0;
  cmd.AddIntFlag(n, "n", 3, "n");
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(SetFlagValue(*cmd.FindFlag("n"), "x"));
  EXPECT_EQ(n, 3);
}

}  // namespace
}  // namespace tarnwick::cli
