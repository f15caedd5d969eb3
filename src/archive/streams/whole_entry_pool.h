#pragma once
// Small entries deflated whole on worker threads while the writer goes on,
// handed back in the order they came.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/byte_buffer.h"
#include "core/error.h"

namespace tarnwick::archive {

class ChunkCompressor;

// Deflates whole entries (each at most one chunk) on the archive's workers
// while the caller writes earlier ones; each result is handed to emit in the
// order the entries were submitted. Entries and bytes in flight are bounded,
// so memory is too, whatever the count and sizes of the entries.
class WholeEntryPool {
 public:
  struct Done {
    std::uint32_t crc32;
    std::uint64_t uncompressedSize;
    const ByteBuffer& compressed;
  };
  using Emit = std::function<Result<void>(const Done&)>;

  // The workers must outlive the pool, and serve nothing else until it is
  // drained.
  explicit WholeEntryPool(ChunkCompressor& workers) : workers_(workers) {}
  // Queues one entry's data; while the pipeline is full, the oldest entry is
  // awaited and emitted first.
  Result<void> Submit(std::vector<unsigned char> data, const Emit& emit);
  // Emits every queued entry.
  Result<void> Drain(const Emit& emit);
  bool empty() const;

 private:
  ChunkCompressor& workers_;
};

}  // namespace tarnwick::archive
