#pragma once
// Facts about the host that finding a program needs: its environment, which
// files it would run, and how it spells paths and program names; and how
// many processors this process may run on.

#include <optional>
#include <string>
#include <string_view>

#include "platform/path_flavor.h"

namespace tarnwick {

std::optional<std::string> GetEnvironment(const std::string& name);
bool IsExecutableFile(const std::string& path);
// How this platform spells paths.
PathFlavor HostPathFlavor();
// Appended to a program's base name: "" on POSIX, ".exe" on Windows.
std::string_view ExecutableSuffix();
// The processors this process may run on (its affinity, which taskset or
// start /affinity narrow), at least 1.
unsigned AvailableProcessors();
// The name of the user the process runs as (its effective user on POSIX),
// for records that say who did what; the user's number when it has no name.
std::string CurrentUserName();

}  // namespace tarnwick
