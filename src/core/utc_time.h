#pragma once
// Instants written for records and scripts: RFC 3339 in UTC.

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// "2023-11-14T22:13:20.123Z" for milliseconds since the Unix epoch; nothing
// for an instant outside the years 0000 to 9999, which RFC 3339 cannot
// write.
std::optional<std::string> Rfc3339Utc(std::int64_t unixMs);

}  // namespace tarnwick
