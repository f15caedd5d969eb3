#pragma once
// One thread's Deflate encoder for a chunk of an entry's data. Data that
// barely compresses (already deflated classes, nested jars, images) goes
// through ISA-L, several times faster than zlib there and as small; a whole
// entry of other data (one that fits in one chunk) is deflated by libdeflate
// at level 6, and the chunks of larger entries by zlib at level 5.

#include <memory>
#include <span>
#include <vector>

#include "core/error.h"

namespace tarnwick::archive {

class ChunkDeflater {
 public:
  static Result<std::unique_ptr<ChunkDeflater>> Create();
  ~ChunkDeflater();

  // Replaces out with the Deflate blocks of input. window is up to 32 KiB of
  // the data just before input, for matches reaching back into it. The last
  // chunk ends the stream; any other ends on a byte boundary with a sync
  // flush, so the pieces of consecutive chunks join into one stream.
  Result<void> Compress(std::span<const unsigned char> window, std::span<const unsigned char> input, bool last,
                        std::vector<unsigned char>& out);

 private:
  struct Zlib;
  struct Isal;
  struct Whole;
  ChunkDeflater();
  bool CompressWhole(std::span<const unsigned char> input, std::vector<unsigned char>& out);
  bool LooksIncompressible(std::span<const unsigned char> input);
  bool CompressFast(std::span<const unsigned char> window, std::span<const unsigned char> input, bool last,
                    std::vector<unsigned char>& out);
  bool CompressZlib(std::span<const unsigned char> window, std::span<const unsigned char> input, bool last,
                    std::vector<unsigned char>& out);

  std::unique_ptr<Zlib> zlib_;
  std::unique_ptr<Isal> isal_;
  std::unique_ptr<Whole> whole_;
};

}  // namespace tarnwick::archive
