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

// A failure that callers tell apart by its kind, never by its text. Each
// module names its own kinds; the message reads as any Error's.
template <class Kind>
struct Failure : Error {
  Kind kind{};
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) { return std::unexpected<Error>(Error{std::move(message)}); }

}  // namespace tarnwick
