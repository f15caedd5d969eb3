#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tarnwick {

// The failure of an operation. The message is the text that a reporting line
// inserts after its label, so it must read well on its own.
struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) { return std::unexpected<Error>(Error{std::move(message)}); }

}  // namespace tarnwick
