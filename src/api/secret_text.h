#pragma once
// Checks on the secrets the operator gives before they are used.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::api {

// Why the value of a password flag cannot be used, or nothing when it can.
// Both passwords travel as UTF-8 (inside the JSON login, to an AL32UTF8
// Oracle session); bytes that are not UTF-8 would be changed on the way and
// the login would fail without saying why. The text names the flag, never
// the value.
std::optional<std::string> SecretTextProblem(std::string_view flag, std::string_view value);

}  // namespace tarnwick::api
