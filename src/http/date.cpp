#include "http/date.h"

#include <array>
#include <cstddef>

namespace tarnwick::http {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 of the computing year, so February's leap day comes last.
  const unsigned shifted = m > 2 ? m - 3 : m + 9;
  const unsigned doy = (153 * shifted + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The parts of an HTTP date, each form read into them.
struct DateParts {
  std::int64_t year = 0;
  unsigned month = 0;  // 1 to 12
  unsigned day = 0, hour = 0, minute = 0, second = 0;
};

// Reads a date's text from the front, one part at a time; each part fails
// unless the text goes on with it exactly.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  bool Literal(std::string_view expected) {
    if (!text_.starts_with(expected)) return false;
    text_.remove_prefix(expected.size());
    return true;
  }
  std::optional<unsigned> Digits(std::size_t count, bool leadingSpace = false) {
    if (text_.size() < count) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[i];
      if (leadingSpace && i == 0 && c == ' ') continue;
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    text_.remove_prefix(count);
    return value;
  }
  std::optional<unsigned> Month() {
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (unsigned m = 0; m < 12; ++m) {
      if (Literal(kMonths[m])) return m + 1;
    }
    return std::nullopt;
  }
  bool Weekday(bool longName) {
    static constexpr std::array<std::string_view, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                              "Friday", "Saturday", "Sunday"};
    for (std::string_view day : kDays) {
      if (Literal(longName ? day : day.substr(0, 3))) return true;
    }
    return false;
  }
  // hh:mm:ss
  bool Time(DateParts& parts) {
    auto hour = Digits(2);
    if (!hour || !Literal(":")) return false;
    auto minute = Digits(2);
    if (!minute || !Literal(":")) return false;
    auto second = Digits(2);
    if (!second) return false;
    parts.hour = *hour, parts.minute = *minute, parts.second = *second;
    return true;
  }
  bool AtEnd() const { return text_.empty(); }

 private:
  std::string_view text_;
};

// The two forms that differ only in their weekday, separator and year:
// "<weekday>, DD<sep>Mon<sep>YYYY HH:MM:SS GMT" with the year's digits.
std::optional<DateParts> DayMonthYearDate(std::string_view text, bool longWeekday, std::string_view separator,
                                          std::size_t yearDigits) {
  DateReader in(text);
  DateParts parts;
  if (!in.Weekday(longWeekday) || !in.Literal(", ")) return std::nullopt;
  auto day = in.Digits(2);
  if (!day || !in.Literal(separator)) return std::nullopt;
  auto month = in.Month();
  if (!month || !in.Literal(separator)) return std::nullopt;
  auto year = in.Digits(yearDigits);
  if (!year || !in.Literal(" ") || !in.Time(parts) || !in.Literal(" GMT") || !in.AtEnd()) return std::nullopt;
  parts.year = *year, parts.month = *month, parts.day = *day;
  return parts;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<DateParts> ImfFixdate(std::string_view text) { return DayMonthYearDate(text, false, " ", 4); }

// "Sunday, 06-Nov-94 08:49:37 GMT"; the year is the one ending in those
// two digits that is not more than 50 years after nowYear.
std::optional<DateParts> Rfc850Date(std::string_view text, std::int64_t nowYear) {
  std::optional<DateParts> parts = DayMonthYearDate(text, true, "-", 2);
  if (!parts) return std::nullopt;
  std::int64_t full = nowYear - nowYear % 100 + parts->year;
  if (full > nowYear + 50) full -= 100;
  parts->year = full;
  return parts;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<DateParts> AsctimeDate(std::string_view text) {
  DateReader in(text);
  DateParts parts;
  if (!in.Weekday(false) || !in.Literal(" ")) return std::nullopt;
  auto month = in.Month();
  if (!month || !in.Literal(" ")) return std::nullopt;
  auto day = in.Digits(2, true);
  if (!day || !in.Literal(" ") || !in.Time(parts) || !in.Literal(" ")) return std::nullopt;
  auto year = in.Digits(4);
  if (!year || !in.AtEnd()) return std::nullopt;
  parts.year = *year, parts.month = *month, parts.day = *day;
  return parts;
}

}  // namespace

std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text, std::int64_t nowYear) {
  std::optional<DateParts> parts = ImfFixdate(text);
  if (!parts) parts = Rfc850Date(text, nowYear);
  if (!parts) parts = AsctimeDate(text);
  if (!parts || parts->day < 1 || parts->day > 31 || parts->hour > 23 || parts->minute > 59 || parts->second > 60)
    return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(DaysFromCivil(parts->year, parts->month, parts->day) * 86400 +
                                                       parts->hour * 3600 + parts->minute * 60 + parts->second));
}

}  // namespace tarnwick::http
