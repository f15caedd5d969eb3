#pragma once
// The block structure of a raw Deflate stream, read without inflating it.
// libdeflate compresses a whole buffer into a finished stream; to use it on
// the independent chunks of a large entry, every chunk but the last must be
// turned into an unfinished piece that the next chunk's stream can follow.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_buffer.h"
#include "core/error.h"

namespace tarnwick::archive {

// Bit offsets into a stream, counted from the least significant bit of its
// first byte, as Deflate packs them.
struct DeflateStreamEnd {
  std::size_t lastBlockBit = 0;  // the header of the block marked final
  std::size_t endBit = 0;        // just past that block's end-of-block code
};

// Walks every block header and Huffman code of a complete stream. Fails on
// anything that is not one well-formed stream ending in the bytes given.
Result<DeflateStreamEnd> FindStreamEnd(std::span<const unsigned char> stream);

// Clears the final flag of a complete stream and ends it with an empty stored
// block on a byte boundary (the marker of zlib's sync flush), so that another
// raw stream appended to it continues the same stream.
Result<void> LeaveStreamOpen(ByteBuffer& stream);

// One block of a stream as a reader decodes it. Bits count from the start of
// the span given to ScanBlock.
struct DeflateBlock {
  std::size_t startBit = 0;
  std::size_t endBit = 0;  // just past its end-of-block code, or its stored bytes
  bool final = false;
  bool stored = false;
  std::uint64_t size = 0;  // the bytes it decodes to
  // How many bytes before its first one its matches read: the window it
  // needs, at most 32 KiB.
  std::uint32_t reach = 0;
};

enum class BlockScan { Ok, NeedMore, Refused };

// Where a Huffman block may be cut in two: its symbols start after its
// header, and each part, given the header again and the block's own
// end-of-block code, is a block of its own.
struct BlockCuts {
  std::size_t symbolsBit = 0;     // its first symbol
  std::size_t endOfBlockBit = 0;  // its end-of-block code
  struct Cut {
    std::size_t bit = 0;      // a symbol that starts here,
    std::uint64_t out = 0;    // at this byte of the block's output;
    std::int64_t lowest = 0;  // the lowest byte (before the block: negative) the matches read from here to the next cut
  };
  std::vector<Cut> cuts;  // the first at the first symbol, then one about every step bytes
};

// Scans the block whose header is at startBit of in, after `before` bytes of
// the stream's output. NeedMore: the block goes on past the span's end.
// Refused: not a block, or one that some readers would refuse or read
// otherwise (a match before the stream's start, an incomplete Huffman code,
// which zlib refuses even where no code is missing).
// With cuts, also records where a Huffman block may be cut, about every step
// bytes of its output.
BlockScan ScanBlock(std::span<const unsigned char> in, std::size_t startBit, std::uint64_t before, DeflateBlock& out,
                    BlockCuts* cuts = nullptr, std::uint64_t step = 0);

}  // namespace tarnwick::archive
