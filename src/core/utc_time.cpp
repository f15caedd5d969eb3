/*
 * Turns a millisecond count into an RFC 3339 string by range check, split into day and time of
 * day, then fixed-width formatting.
 */
#include "core/utc_time.h"

#include <chrono>
#include <cstdio>

namespace tarnwick {

std::optional<std::string> Rfc3339Utc(std::int64_t unixMs) {
  using namespace std::chrono;
  // Years 0000 to 9999 as milliseconds around the epoch; the bounds keep the
  // arithmetic below far from overflow.
  constexpr std::int64_t kFirst = -62'167'219'200'000;
  constexpr std::int64_t kLast = 253'402'300'799'999;
  if (unixMs < kFirst || unixMs > kLast) return std::nullopt;
  const sys_time<milliseconds> instant{milliseconds(unixMs)};
  // Rounds down, not toward zero, so the time of day is never negative: -1 falls on 1969-12-31
  // with 86,399,999 ms left, written as 23:59:59.999.
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{instant - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return std::string(text);
}

}  // namespace tarnwick
