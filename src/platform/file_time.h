#pragma once
// Setting the modification time of a path: a directory once extraction has
// written into it, a file copied into or out of a theme.

#include <cstdint>
#include <string>

#include "core/error.h"

namespace tarnwick {

// Gives the path itself (a symbolic link is not followed) the modification
// time; its access time is left alone where the system allows it.
Result<void> SetModifiedTime(const std::string& path, std::int64_t unixSeconds, std::uint32_t nanos);

}  // namespace tarnwick
