/*
 * Sets a path's modification time with utimensat, acting on a link itself and reporting failures
 * with the system's reason.
 */
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/text.h"
#include "platform/file_time.h"

namespace tarnwick {

Result<void> SetModifiedTime(const std::string& path, std::int64_t unixSeconds, std::uint32_t nanos) {
  struct timespec times[2]{};
  // Leaves the access time unchanged; a zeroed entry would set it to 1970.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unixSeconds);
  times[1].tv_nsec = static_cast<long>(nanos);
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return {};
  return Fail("utimensat('" + Shown(path) + "'): " + std::strerror(errno));
}

}  // namespace tarnwick
