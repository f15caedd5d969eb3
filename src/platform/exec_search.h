#pragma once
// The executable search along PATH and the Windows command-line quoting.
// Both are plain text rules, kept apart from the system calls so that each
// platform's rules are tested on every platform.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/path_flavor.h"

namespace tarnwick {

// What the search needs to know about the host.
struct ExecSearchHost {
  PathFlavor flavor = PathFlavor::Posix;
  std::string path;  // the value of PATH
  // Windows: NoDefaultCurrentDirectoryInExePath is defined, so the current
  // directory is not looked at.
  bool noDefaultCurrentDirectory = false;
  std::function<bool(const std::string&)> isExecutable;
  // Windows: whether two paths name the same file.
  std::function<bool(const std::string&, const std::string&)> sameFile;
};

// Whether the name holds a directory part, so that it is started as it stands.
bool HasPathSeparator(std::string_view name, PathFlavor flavor);

// Finds the bare name along PATH: empty entries are skipped and the first
// directory holding it wins. A hit reached through a relative entry, or on
// Windows one in the current directory (unless PATH yields the very same
// file), is refused rather than run.
Result<std::string> LookPath(const std::string& name, const ExecSearchHost& host);

// One argument quoted so that the Windows C runtime splits it back into the
// same single argument.
std::string QuoteWindowsArgument(std::string_view arg);
std::string WindowsCommandLine(std::span<const std::string> argv);

}  // namespace tarnwick
