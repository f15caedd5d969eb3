#pragma once
// Writes an archive entry by entry: local header, data, data descriptor; then
// the central directory and end records. Every byte goes through the sink's
// one buffer.

#include <memory>
#include <optional>
#include <string>

#include "archive/chunk_deflate.h"
#include "archive/zip_header.h"
#include "archive/zip_streams.h"
#include "platform/fs.h"

namespace tarnwick::archive {

class ZipWriter {
 public:
  explicit ZipWriter(File& file) : sink_(file) {}

  // Completes the previous entry and writes this one's local header. Sets
  // bit 3 and the UTF-8 flag, the MS-DOS time from h.Modified and appends an
  // extended-timestamp field. Nothing is written when the header is refused.
  Result<void> CreateEntry(FileHeader h);
  Result<void> Write(const void* data, std::size_t size);
  // Completes the last entry, writes the central directory and end records,
  // and flushes. Call once, also after a failure, to keep what was written.
  Result<void> Finish();

 private:
  Result<void> CloseEntry();

  ArchiveSink sink_;
  // The entry being written; its central record is made when it is complete.
  struct Written {
    FileHeader header;
    std::uint64_t offset;
  };
  std::optional<Written> pending_;
  // Central records of the completed entries, as bytes: a large archive
  // costs its directory's size in memory, not a parsed header per entry.
  std::string directory_;
  std::uint64_t records_ = 0;
  bool extraTooLong_ = false;
  std::unique_ptr<EntryDataWriter> current_;
  std::unique_ptr<ChunkDeflater> deflater_;  // for entries that fit in one chunk
};

}  // namespace tarnwick::archive
