#pragma once
// Shell-style name patterns for finding the nested archives of a
// distribution: "*" any run of characters, "?" one character, "[...]" one
// character of a set or range, "[^...]" one character outside it. Matching is
// case-sensitive and there is no escape character, so a backslash is a plain
// character on every platform.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::archive {

// Whether the whole name matches the pattern. The pattern is checked in full
// first: a malformed one fails with "syntax error in pattern" whatever the name.
Result<bool> MatchName(std::string_view pattern, std::string_view name);

// The paths under base that match the relative, slash-separated pattern.
// Base is taken as a plain path. Pattern elements without wildcards name
// directories directly; an element with wildcards, and the last element when
// any element has them, is matched against directory listings in ascending
// byte order. A directory that cannot be read adds nothing and is no error;
// the only error is a malformed pattern.
Result<std::vector<std::filesystem::path>> FindByPattern(const std::filesystem::path& base, std::string_view pattern);

}  // namespace tarnwick::archive
