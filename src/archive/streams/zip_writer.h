#pragma once
// Writes an archive entry by entry: local header, data, and a data descriptor
// only where the entry keeps one; then the central directory and end
// records. Every byte goes through the sink's one buffer, apart from the CRC
// and sizes filled into a local header once its data is complete.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/deflate/chunk_compressor.h"
#include "archive/records/zip_header.h"
#include "archive/records/zip_records.h"
#include "archive/streams/archive_sink.h"
#include "archive/streams/entry_writer.h"
#include "archive/streams/whole_entry_pool.h"
#include "archive/streams/zip_reader.h"
#include "platform/fs.h"

namespace tarnwick::archive {

class ZipWriter {
 public:
  explicit ZipWriter(File& file) : sink_(file) {}

  // Completes the previous entry and writes this one's local header; the data
  // follows through Write, compressed as h.Method says. The header is written
  // as given (name, flags, versions, times, extra data, attributes); only the
  // CRC and sizes are the data's. A data descriptor follows the data only
  // when h asks for one (bit 3) and the data is deflated; otherwise the CRC
  // and sizes are put into the local header when the data is complete.
  // sizeHint, the expected uncompressed size, decides whether the local
  // header makes room for ZIP64 sizes. Nothing is written when the header is
  // refused.
  Result<void> CreateEntry(FileHeader h, std::uint64_t sizeHint);
  Result<void> Write(const void* data, std::size_t size);
  // Data with Deflate blocks already made for it: EntryDataWriter::WriteEncoded.
  Result<void> WriteEncoded(std::span<const unsigned char> data, ByteBuffer encoded,
                            std::span<const unsigned char> window);
  // An entry whose whole data is at hand (at most one chunk): a deflated one
  // is compressed on a worker thread while the entries before it are
  // written, and written in its place among them, its CRC and sizes in the
  // local header as CreateEntry would put them.
  Result<void> AddWholeEntry(FileHeader h, std::vector<unsigned char> data);
  // An entry whose compressed bytes are copied unchanged from another
  // archive: h carries their CRC and sizes (and is its central record), and
  // the entry's local header and data start at span in source. With
  // keepLocalHeader the source's local header is copied byte for byte too
  // (with a data descriptor after the data when it asks for one); otherwise
  // one is made from h. Streamed, a buffer at a time. Stored data are
  // checked against h's CRC as they are copied, and fail with
  // kErrSourceChanged when they differ.
  Result<void> CopyEntry(FileHeader h, File& source, LocalSpan span, bool keepLocalHeader);
  // Completes the last entry, writes the central directory and end records
  // with the archive comment, and flushes. Call once, also after a failure,
  // to keep what was written.
  Result<void> Finish(std::string_view comment = {});

 private:
  // Completes the streamed entry, then writes every queued whole entry.
  Result<void> CloseEntry();
  Result<void> CloseCurrent();
  Result<void> EmitQueued(const WholeEntryPool::Done& done);
  void DropQueued();
  // Fills in the CRC and sizes of the entry just written and records it.
  Result<void> Complete(std::uint32_t crc, std::uint64_t compressedSize, std::uint64_t uncompressedSize);
  Result<void> Begin(FileHeader h, LocalLayout layout);
  Result<void> CopyData(const FileHeader& h, File& source, std::uint64_t dataOffset);
  void AddCentralRecord(const FileHeader& h, std::uint64_t offset);
  ChunkCompressor& Workers();

  ArchiveSink sink_;
  // The entry being written; its central record is made when it is complete.
  struct Written {
    FileHeader header;
    std::uint64_t offset;
    LocalLayout layout;
    std::size_t localLength;
  };
  std::optional<Written> pending_;
  // Central records of the completed entries, as bytes: a large archive
  // costs its directory's size in memory, not a parsed header per entry.
  std::string directory_;
  std::uint64_t records_ = 0;
  bool extraTooLong_ = false;
  // The deflating threads of the whole archive, started at its first
  // deflated entry; before the two that use them, so it outlives them.
  std::unique_ptr<ChunkCompressor> workers_;
  std::unique_ptr<EntryDataWriter> current_;
  // Whole entries being deflated, in archive order, with their headers.
  struct Queued {
    FileHeader header;
    LocalLayout layout;
  };
  std::deque<Queued> queued_;
  std::unique_ptr<WholeEntryPool> pool_;
};

}  // namespace tarnwick::archive
