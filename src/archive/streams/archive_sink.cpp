/*
 * Bytes from Write, or placed in the tail by a caller, are counted by Commit, which flushes a full
 * buffer; a final Flush must send the rest.
 */
#include "archive/streams/archive_sink.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::archive {

Result<void> ArchiveSink::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // At least 1, since Commit empties a full buffer at once.
    std::size_t n = std::min(size, kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, in, n);
    if (auto r = Commit(n); !r) return r;
    in += n;
    size -= n;
  }
  return {};
}

Result<void> ArchiveSink::Commit(std::size_t n) {
  used_ += n;
  written_ += n;
  if (used_ == kBufferSize) return Flush();
  return {};
}

Result<void> ArchiveSink::Patch(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  const std::uint64_t buffered = written_ - used_;  // where the buffer starts in the file
  // With buffered 65536, offset 65530 and size 10, 6 bytes go to the file and 4 to the buffer's
  // start.
  std::size_t onDisk =
      offset >= buffered ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, buffered - offset));
  if (onDisk > 0) {
    if (auto r = file_.WriteAt(offset, in, onDisk); !r) return r;
  }
  if (size > onDisk) std::memcpy(buffer_.get() + (offset + onDisk - buffered), in + onDisk, size - onDisk);
  return {};
}

Result<void> ArchiveSink::Flush() {
  if (used_ == 0) return {};
  auto r = file_.WriteAll(buffer_.get(), used_);
  // written_ stays as it is, so Patch finds the buffer's new start.
  used_ = 0;
  return r;
}

}  // namespace tarnwick::archive
