// The parts of the file-system layer that need no system call.
#include "platform/fs.h"

#include <utility>

namespace tarnwick {

std::string NotRegularText(std::uint32_t mode) {
  switch (mode & 0xF000) {
    case 0x4000: return "is a directory";
    case 0x1000: return "is a named pipe";
    case 0xC000: return "is a socket";
    case 0x2000:
    case 0x6000: return "is a device";
    case 0xA000: return "is a symbolic link";
    default: return "is not a regular file";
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
