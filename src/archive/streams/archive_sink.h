#pragma once
// Where every byte of an archive being written goes: one buffer in front of
// the file, which counts what was written and can patch it afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

// Buffers every byte written to the archive file and counts them. The
// buffer is as large as the reads that fill it, so that the file takes few,
// large writes: with 4 KiB ones the system calls alone took a third of the
// time of a repack that copies most of its entries.
class ArchiveSink {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  explicit ArchiveSink(File& file)
      : file_(file), buffer_(std::make_unique_for_overwrite<unsigned char[]>(kBufferSize)) {}
  Result<void> Write(const void* data, std::size_t size);
  Result<void> Flush();
  std::uint64_t written() const { return written_; }
  // Direct access to the free tail of the buffer for the compressor.
  unsigned char* tail() { return buffer_.get() + used_; }
  std::size_t tailSize() const { return kBufferSize - used_; }
  Result<void> Commit(std::size_t n);  // n bytes of the tail were filled
  // Overwrites bytes written before, in the buffer or in the file.
  Result<void> Patch(std::uint64_t offset, const void* data, std::size_t size);

 private:
  File& file_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace tarnwick::archive
