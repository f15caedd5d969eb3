/*
 * Exercises LoadApi against the installed libcurl: a second call must hand back the cached table,
 * and a path that does not exist must fail with the install advice followed by the loader's own
 * reason.
 */
#include "platform/curl_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::curl {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(CurlApi, LoadsOnceAndNamesAMissingLibrary) {
  auto first = LoadApi();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  auto again = LoadApi();
  ASSERT_TRUE(again.has_value());
  // Pointers are compared, not contents: both calls must reach the one table kept for that library
  // name.
  EXPECT_EQ(*first, *again);
  EXPECT_STREQ((*first)->easy_strerror(CURLE_OK), "No error");

  auto missing = LoadApi("/nonexistent/libcurl.so.4");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message,
              StartsWith("cannot load the HTTP library \"/nonexistent/libcurl.so.4\": install libcurl (Debian: "
                         "libcurl4) ("));
  EXPECT_THAT(missing.error().message, HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace tarnwick::curl
