#include <sys/stat.h>

#include <cstdlib>

#include "platform/host.h"

namespace tarnwick {

std::optional<std::string> GetEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

PathFlavor HostPathFlavor() { return PathFlavor::Posix; }

std::string_view ExecutableSuffix() { return ""; }

}  // namespace tarnwick
