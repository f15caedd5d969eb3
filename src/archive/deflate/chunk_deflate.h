#pragma once
// One thread's Deflate encoder for a piece of an entry's data. Data that
// barely compresses (already deflated classes, nested jars, images) goes
// through ISA-L, several times faster than zlib there and as small; other
// data is deflated by libdeflate at level 6, each piece on its own.

#include <cstddef>
#include <memory>
#include <span>

#include "core/byte_buffer.h"
#include "core/error.h"

namespace tarnwick::archive {

// Which encoder a piece takes, when the writer already knows; Ready: none,
// the piece comes with its Deflate blocks made.
enum class DeflateRoad { Probe, Fast, Text, Ready };

// ISA-L's fastest level on the first bytes of a piece, its output thrown
// away: whether the piece barely compresses. Small enough to cost little on
// text, large enough to see past one header.
class CompressibilityProbe {
 public:
  static constexpr std::size_t kSampleSize = 16 * 1024;
  // Pieces smaller than this always take libdeflate.
  static constexpr std::size_t kMinFastInput = 4 * 1024;

  CompressibilityProbe();
  ~CompressibilityProbe();
  // Looks at the first kSampleSize bytes of input.
  bool LooksIncompressible(std::span<const unsigned char> input);

 private:
  // A worker's encoder runs ISA-L on the probe's own stream.
  friend class ChunkDeflater;
  struct State;
  std::unique_ptr<State> state_;
};

class ChunkDeflater {
 public:
  static Result<std::unique_ptr<ChunkDeflater>> Create();
  ~ChunkDeflater();

  // Replaces out with the Deflate blocks of input. window is up to 32 KiB of
  // the data just before input, which ISA-L lets matches reach back into. The
  // last piece ends the stream; any other ends on a byte boundary with an
  // empty stored block, so the pieces of consecutive chunks join into one
  // stream. road Probe lets the probe choose the encoder; Fast tries ISA-L
  // first, keeping its output only where the whole piece barely compressed.
  Result<void> Compress(std::span<const unsigned char> window, std::span<const unsigned char> input, bool last,
                        ByteBuffer& out, DeflateRoad road = DeflateRoad::Probe);

 private:
  struct Text;
  ChunkDeflater();
  bool CompressText(std::span<const unsigned char> input, ByteBuffer& out);
  bool CompressFast(std::span<const unsigned char> window, std::span<const unsigned char> input, bool last,
                    ByteBuffer& out);

  CompressibilityProbe probe_;  // also holds the ISA-L stream that CompressFast uses
  std::unique_ptr<Text> text_;
};

}  // namespace tarnwick::archive
