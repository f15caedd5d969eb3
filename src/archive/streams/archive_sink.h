#pragma once
// Where every byte of an archive being written goes: one buffer in front of
// the file, which counts what was written and can patch it afterwards.

#include <cstddef>
#include <cstdint>

#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

// Buffers every byte written to the archive file and counts them.
class ArchiveSink {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  explicit ArchiveSink(File& file) : file_(file) {}
  Result<void> Write(const void* data, std::size_t size);
  Result<void> Flush();
  std::uint64_t written() const { return written_; }
  // Direct access to the free tail of the buffer for the compressor.
  unsigned char* tail() { return buffer_ + used_; }
  std::size_t tailSize() const { return kBufferSize - used_; }
  Result<void> Commit(std::size_t n);  // n bytes of the tail were filled
  // Overwrites bytes written before, in the buffer or in the file.
  Result<void> Patch(std::uint64_t offset, const void* data, std::size_t size);

 private:
  File& file_;
  unsigned char buffer_[kBufferSize];
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace tarnwick::archive
