#pragma once
// One thread's Deflate encoder for a chunk of an entry's data. Data that
// barely compresses (already deflated classes, nested jars, images) goes
// through ISA-L, several times faster than zlib there and as small; other
// data is deflated by libdeflate at level 6, each chunk on its own.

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
  // the data just before input, which ISA-L lets matches reach back into. The
  // last chunk ends the stream; any other ends on a byte boundary with an
  // empty stored block, so the pieces of consecutive chunks join into one
  // stream.
  Result<void> Compress(std::span<const unsigned char> window, std::span<const unsigned char> input, bool last,
                        std::vector<unsigned char>& out);

 private:
  struct Isal;
  struct Text;
  ChunkDeflater();
  bool CompressText(std::span<const unsigned char> input, std::vector<unsigned char>& out);
  bool LooksIncompressible(std::span<const unsigned char> input);
  bool CompressFast(std::span<const unsigned char> window, std::span<const unsigned char> input, bool last,
                    std::vector<unsigned char>& out);

  std::unique_ptr<Isal> isal_;
  std::unique_ptr<Text> text_;
};

}  // namespace tarnwick::archive
