#pragma once
// What this build is: the version of the project and, when the build knew
// it, the commit it was made from. Both come from the build configuration.

#include <string>
#include <string_view>

namespace tarnwick {

std::string_view Version();
// The abbreviated commit, or empty when the sources were not a git checkout.
std::string_view BuildCommit();

// "tarnwick version 0.1.0", followed by " (commit abc1234)" when known.
std::string VersionLine();
// Sent with every request, so server logs tell builds apart.
std::string UserAgent();

}  // namespace tarnwick
