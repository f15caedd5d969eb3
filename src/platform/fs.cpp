// The parts of the file-system layer that need no system call.
#include "platform/fs.h"

#include <utility>

#include "core/file_mode.h"

namespace tarnwick {

std::string NotRegularText(std::uint32_t mode) {
  switch (mode & kModeTypeMask) {
    case kModeDir:
      return "is a directory";
    case kModeFifo:
      return "is a named pipe";
    case kModeSocket:
      return "is a socket";
    case kModeCharDevice:
    case kModeBlockDevice:
      return "is a device";
    case kModeSymlink:
      return "is a symbolic link";
    default:
      return "is not a regular file";
  }
}

File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace tarnwick
