#pragma once
// Entry data as streams: a bounded, decompressing, checking reader,
// and a compressing writer that sends every archive byte through one buffer.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);

// Reads one entry's data, decompressed. At the end of the data the count of
// bytes and their CRC-32 are checked against the header's values.
// Whether a deflated entry of these sizes is inflated in one piece, both
// held in memory, rather than streamed.
bool InflatesWhole(std::uint64_t compressedSize, std::uint64_t uncompressedSize);

class EntryDataReader {
 public:
  struct Bounds {
    std::uint64_t dataOffset;
    std::uint64_t compressedSize;
    std::uint64_t uncompressedSize;
    std::uint32_t crc32;
    std::uint16_t method;
  };
  // Fails with "zip: unsupported compression algorithm" for methods other
  // than stored and deflated. The file must outlive the reader.
  static Result<std::unique_ptr<EntryDataReader>> Open(File& archive, const Bounds& bounds);
  ~EntryDataReader();

  // Up to size bytes; 0 once the data has ended and passed its checks.
  Result<std::size_t> Read(void* data, std::size_t size);

 private:
  struct Inflater;
  EntryDataReader(File& archive, const Bounds& bounds);
  Result<std::size_t> Fill();
  Result<std::size_t> Finish();
  Result<void> InflateWhole();

  File& archive_;
  Bounds bounds_;
  std::uint64_t consumed_ = 0;  // compressed bytes taken from the archive
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool ended_ = false;
  bool whole_ = false;  // to be inflated in one piece at the first read
  std::vector<unsigned char> input_;
  std::size_t inputPos_ = 0, inputLen_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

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

// Deflates whole entries (each at most one chunk) on worker threads while the
// caller writes earlier ones; each result is handed to emit in the order the
// entries were submitted. Entries and bytes in flight are bounded, so memory
// is too, whatever the count and sizes of the entries.
class WholeEntryPool {
 public:
  struct Done {
    std::uint32_t crc32;
    std::uint64_t uncompressedSize;
    const std::vector<unsigned char>& compressed;
  };
  using Emit = std::function<Result<void>(const Done&)>;

  WholeEntryPool();
  ~WholeEntryPool();
  // Queues one entry's data; while the pipeline is full, the oldest entry is
  // awaited and emitted first.
  Result<void> Submit(std::vector<unsigned char> data, const Emit& emit);
  // Emits every queued entry.
  Result<void> Drain(const Emit& emit);
  bool empty() const;

 private:
  std::unique_ptr<ChunkCompressor> pool_;
};

}  // namespace tarnwick::archive
