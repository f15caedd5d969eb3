/*
 * Runs a flag's value through IsUtf8 and builds an error text only when that check fails.
 */
#include "api/secret_text.h"

#include "core/text.h"

namespace tarnwick::api {

std::optional<std::string> SecretTextProblem(std::string_view flag, std::string_view value) {
  if (IsUtf8(value)) return std::nullopt;
  return "the value of --" + std::string(flag) + " is not valid UTF-8; give it as UTF-8 text";
}

}  // namespace tarnwick::api
