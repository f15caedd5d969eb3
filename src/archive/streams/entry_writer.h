#pragma once
// One entry's data written as a stream: compressed (or stored) into the
// archive's sink, its sizes and CRC-32 counted on the way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "archive/deflate/chunk_deflate.h"
#include "archive/streams/archive_sink.h"
#include "core/byte_buffer.h"
#include "core/error.h"

namespace tarnwick::archive {

class ChunkCompressor;

// The smallest of the pieces that an entry's data is deflated in: an entry
// of at most this size is one piece, which the repack reads and deflates
// whole.
inline constexpr std::size_t kChunkSize = 256 * 1024;
// The largest piece.
inline constexpr std::size_t kLargestChunk = 1024 * 1024;

// The size of the pieces of text (data that compresses) in an entry of this
// many bytes: an eighth of it, between kChunkSize and kLargestChunk.
// libdeflate deflates each piece without the data before it, which costs
// about 0.75% in size on text at 256 KiB and 0.2% at 1 MiB, so large entries
// take large pieces; smaller ones still give a few workers a piece each. The
// size alone decides, so an archive comes out the same on every machine.
std::size_t ChunkSizeFor(std::uint64_t size);

// Compresses (method 8, raw Deflate) or stores (method 0) one entry's data
// into the sink, counting sizes and the CRC-32. Deflated data is cut into
// pieces deflated on the workers, pigz-style: each piece ended by a sync
// flush, so the joined output is one valid Deflate stream. The first bytes
// of each piece decide its encoder before it is cut: data that barely
// compresses goes to ISA-L in pieces of kChunkSize (ISA-L starts from the
// 32 KiB before each, so its pieces cost nothing at the borders, and they
// hold as much memory as their input), text to libdeflate in pieces of
// ChunkSizeFor the entry.
class EntryDataWriter {
 public:
  // workers deflate the pieces and must outlive the writer, serving nothing
  // else meanwhile; sizeHint, the expected uncompressed size, chooses the
  // piece size.
  static Result<std::unique_ptr<EntryDataWriter>> Create(ArchiveSink& sink, std::uint16_t method,
                                                         ChunkCompressor& workers, std::uint64_t sizeHint);
  ~EntryDataWriter();
  Result<void> Write(const void* data, std::size_t size);
  // data, with Deflate blocks made for it elsewhere (none final, ending on a
  // byte boundary) that decode to it after window, its up to 32 KiB of
  // history. Where the data written so far do not end with window, data is
  // deflated as Write would.
  Result<void> WriteEncoded(std::span<const unsigned char> data, ByteBuffer encoded,
                            std::span<const unsigned char> window);
  // Ends the compressed stream; the counts are final afterwards.
  Result<void> Finish();
  std::uint32_t crc32() const { return crc_; }
  std::uint64_t compressedSize() const { return compressed_; }
  std::uint64_t uncompressedSize() const { return uncompressed_; }

 private:
  EntryDataWriter(ArchiveSink& sink, std::uint16_t method, ChunkCompressor& workers, std::size_t chunkSize);
  Result<void> ReachMark();
  void SetMark();
  Result<void> SubmitPending(bool last);
  Result<void> Emit(const ByteBuffer& compressed);
  bool Follows(std::span<const unsigned char> window) const;
  void KeepHistory(std::span<const unsigned char> data);

  ArchiveSink& sink_;
  std::uint16_t method_;
  ChunkCompressor& workers_;
  std::size_t chunkSize_;
  std::uint32_t crc_ = 0;
  std::uint64_t compressed_ = 0;
  std::uint64_t uncompressed_ = 0;
  bool finished_ = false;
  std::vector<unsigned char> pending_;                    // input of the chunk being filled
  std::vector<unsigned char> dict_;                       // the last 32 KiB of data before it
  DeflateRoad road_ = DeflateRoad::Probe;                 // the pending piece's encoder, once its first sample tells
  std::size_t stepStart_ = 0;                             // where the pending piece's last step began
  bool sampled_ = false;                                  // that step's first sample has been looked at
  std::size_t mark_ = CompressibilityProbe::kSampleSize;  // the pending size at which to look again
  bool submitted_ = false;                                // pieces may be in flight on the workers
};

}  // namespace tarnwick::archive
