// The parts of the file-system layer that need no system call.
#include "platform/fs.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "core/file_mode.h"
#include "core/text.h"
#include "core/u8path.h"
#include "platform/host.h"

namespace tarnwick {

// Gives the tail of an error text such as "open('/x'): is a directory". Permission and special
// bits are masked off first, so only the type decides.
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

Result<std::string> CreateTempDir(std::string_view prefix) {
  std::string base = TempDirectoryBase();
  // The base may or may not end in a separator: "/tmp" gains one, while "C:\" from the Windows
  // version already has its own.
  if (base.empty() || !IsPathSeparator(base.back(), HostPathFlavor())) base += PathSeparator();
  std::string candidate;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    candidate = base + std::string(prefix) + std::to_string(RandomUint32());
    auto made = MakeDirectory(candidate, 0700);
    if (!made) return std::unexpected(made.error());
    // MakeDirectory reports whether this very call made the directory, so two processes drawing
    // the same number cannot both take it. Only AlreadyExists leads to another draw; any other
    // failure ends the loop at once.
    if (*made == MkdirOutcome::Created) return candidate;
  }
  return Fail("mkdir('" + Shown(candidate) + "'): file already exists");
}

// Whoever needs to know that a close went well calls Close() itself.
File::~File() { static_cast<void>(Close()); }

// -1 is the value Close ignores, so the moved-from object does not close the handle now owned
// here.
File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    static_cast<void>(Close());
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // The overload with an error code returns false on failure instead of throwing.
  return std::filesystem::equivalent(U8Path(a), U8Path(b), ec);
}

Result<PathKind> StatFollowing(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(U8Path(path), ec);
  // A missing path comes back as not found, with or without ENOENT; a path
  // through a file (ENOTDIR) is a failure with its own text.
  if (status.type() == std::filesystem::file_type::not_found && (!ec || ec == std::errc::no_such_file_or_directory))
    return PathKind::Missing;
  if (ec) return Fail(ec.message());
  // Regular files, pipes and devices all count as Other.
  return status.type() == std::filesystem::file_type::directory ? PathKind::Directory : PathKind::Other;
}

std::string MissingPathText() { return std::make_error_code(std::errc::no_such_file_or_directory).message(); }

}  // namespace tarnwick
