/*
 * Checks Rfc3339Utc against fixed instants, including both ends of its range and one millisecond
 * beyond each.
 */
#include "core/utc_time.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(Rfc3339Utc, WritesMillisecondsInUtcWithinTheYearsItCan) {
  // The -1 row needs rounding down to the previous day, and the 2000-02-29 row a century year that
  // is a leap year.
  struct Case {
    std::int64_t ms;
    std::optional<std::string> text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1'700'000'000'123, "2023-11-14T22:13:20.123Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {253'402'300'800'000, std::nullopt},
      {-62'167'219'200'001, std::nullopt},
      {INT64_MIN, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Rfc3339Utc(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace tarnwick
