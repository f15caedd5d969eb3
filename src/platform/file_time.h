#pragma once
// Setting a file's modification time, which extraction leaves at the moment
// of writing.

#include <cstdint>
#include <string>

#include "core/error.h"

namespace tarnwick {

// Gives the path itself (a symbolic link is not followed) the modification
// time; its access time is left alone where the system allows it.
Result<void> SetModifiedTime(const std::string& path, std::int64_t unixSeconds, std::uint32_t nanos);

}  // namespace tarnwick
