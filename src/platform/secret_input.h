#pragma once
// Where a secret comes in other than on the command line: a line typed at
// the terminal without echo, a file only its owner may read, a variable of
// the environment taken out of it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick {

// Whether standard input is a terminal (a console on Windows), where the
// operator can be asked.
bool StandardInputIsTerminal();

// One line typed at the terminal on standard input, without its line end,
// echo turned off while it is typed; nothing when input ended first (Ctrl-D).
// ask writes the prompt once echo is off, so nothing typed after it shows.
// Echo comes back however the read ends, an interrupting signal included.
Result<std::optional<std::string>> ReadLineWithoutEcho(const std::function<void()>& ask);

// The permission bits of the open file when its group or others may read
// it; nothing when only its owner may. Always nothing on Windows, where a
// file's ACL, not a mode, decides who reads it.
Result<std::optional<std::uint32_t>> ReadableByOthers(File& file);

// Whether the variable is set, without copying its value.
bool EnvironmentHas(const std::string& name);

// The variable's value, removed from the environment of this process and so
// of every child started later. On Linux its bytes in the environment block
// the process started with are overwritten too, since /proc/<pid>/environ
// shows that block to the user's other processes for the whole run.
std::optional<std::string> TakeEnvironment(const std::string& name);

}  // namespace tarnwick
