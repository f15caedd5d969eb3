#pragma once
// A list of agent instance ids as an operator writes it: "101,102,107".

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::commands {

// The ids in the order given, each once. Each must be a whole number in
// decimal within int64, optionally negative; spaces around an id are
// allowed. An empty list or an empty item is refused.
Result<std::vector<std::int64_t>> ParseInstanceIds(std::string_view text);

}  // namespace tarnwick::commands
