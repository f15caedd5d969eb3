#pragma once

#include <cstdint>
#include <string_view>

#include "cli/command.h"
#include "core/error.h"

namespace tarnwick::cli {

// A signed 64-bit integer with an optional sign, a base prefix (0x, 0o, 0b or
// a bare leading 0 for octal) and single underscores between digits.
Result<std::int64_t> ParseInt(std::string_view text);

// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
Result<bool> ParseBool(std::string_view text);

// Converts the text to the flag's type and stores it in the field the flag
// is bound to, which a failure leaves as it was. The error carries the
// reason only.
Result<void> SetFlagValue(const Flag& flag, std::string_view text);

}  // namespace tarnwick::cli
