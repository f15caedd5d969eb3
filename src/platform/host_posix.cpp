/*
 * Answers questions about the host by asking libc and the kernel on each call, turning a failed
 * lookup into a fallback value.
 */
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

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
  // One execute bit of the three is enough: 0750 & 0111 leaves 0110, while 0640 leaves 0.
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

PathFlavor HostPathFlavor() { return PathFlavor::Posix; }

unsigned AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

std::string_view ExecutableSuffix() { return ""; }

std::string CurrentUserName() {
  const uid_t uid = ::geteuid();
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A user without an entry gives a return of 0 with found null, so both are tested; pw_name
  // points into buffer, hence the copy.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(uid);
}

}  // namespace tarnwick
