#pragma once
// HTTP dates (a Retry-After given as a date), read the way a recipient
// must accept them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::http {

// The instant an HTTP date names, in any of its three forms: IMF-fixdate
// ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850 ("Sunday, 06-Nov-94 08:49:37
// GMT", its year the one ending in those two digits that is not more than
// 50 years after nowYear) and asctime ("Sun Nov  6 08:49:37 1994");
// nothing for any other text.
std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text, std::int64_t nowYear);

}  // namespace tarnwick::http
