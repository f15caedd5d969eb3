#include "api/secret_text.h"

#include <gtest/gtest.h>

namespace tarnwick::api {
namespace {

TEST(SecretText, OnlyUtf8IsAccepted) {
  for (const char* good : {"", "s3cret", "pässwörd ✓", "with space\ttab"})
    EXPECT_EQ(SecretTextProblem("dunmoor-password", good), std::nullopt) << good;
  // Latin-1, a lone continuation byte, an overlong form, a surrogate.
  for (const char* bad : {"p\xe4ss", "\x80", "\xc0\xaf", "\xed\xa0\x80"}) {
    auto problem = SecretTextProblem("oracle-password", bad);
    ASSERT_TRUE(problem) << bad;
    EXPECT_EQ(*problem, "the value of --oracle-password is not valid UTF-8; give it as UTF-8 text");
  }
}

}  // namespace
}  // namespace tarnwick::api
