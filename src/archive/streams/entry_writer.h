#pragma once
// One entry's data written as a stream: compressed (or stored) into the
// archive's sink, its sizes and CRC-32 counted on the way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/streams/archive_sink.h"
#include "core/error.h"

namespace tarnwick::archive {

class ChunkCompressor;
class ChunkDeflater;

// The size of the pieces that an entry's data is deflated in.
inline constexpr std::size_t kChunkSize = 256 * 1024;

// Compresses (method 8, raw Deflate) or stores (method 0) one entry's data
// into the sink, counting sizes and the CRC-32. Data larger than one chunk is
// deflated on several threads, pigz-style: each chunk primed with the 32 KiB
// before it and ended by a sync flush, so the joined output is one valid
// Deflate stream.
class EntryDataWriter {
 public:
  // deflater serves an entry that fits in one chunk, on the calling thread;
  // it must outlive the writer.
  static Result<std::unique_ptr<EntryDataWriter>> Create(ArchiveSink& sink, std::uint16_t method,
                                                         ChunkDeflater& deflater);
  ~EntryDataWriter();
  Result<void> Write(const void* data, std::size_t size);
  // Ends the compressed stream; the counts are final afterwards.
  Result<void> Finish();
  std::uint32_t crc32() const { return crc_; }
  std::uint64_t compressedSize() const { return compressed_; }
  std::uint64_t uncompressedSize() const { return uncompressed_; }

 private:
  EntryDataWriter(ArchiveSink& sink, std::uint16_t method, ChunkDeflater* deflater);
  Result<void> SubmitPending(bool last);
  Result<void> Emit(const std::vector<unsigned char>& compressed);

  ArchiveSink& sink_;
  std::uint16_t method_;
  ChunkDeflater* deflater_;
  std::uint32_t crc_ = 0;
  std::uint64_t compressed_ = 0;
  std::uint64_t uncompressed_ = 0;
  bool finished_ = false;
  std::vector<unsigned char> pending_;  // input of the chunk being filled
  std::vector<unsigned char> dict_;     // the last 32 KiB before it
  std::unique_ptr<ChunkCompressor> parallel_;
};

}  // namespace tarnwick::archive
