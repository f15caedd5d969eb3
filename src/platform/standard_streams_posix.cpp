#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/standard_streams.h"

namespace tarnwick {

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: those below it are open by
    // now. A stream that stays closed (no /dev/null) is no worse than before.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) ::close(opened);
  }
}

}  // namespace tarnwick
