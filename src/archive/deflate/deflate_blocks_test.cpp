#include "archive/deflate/deflate_blocks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "deflate_tools.h"

namespace tarnwick::archive {
namespace {

using Bytes = ByteBuffer;

// Words from a small vocabulary with some noise: compressible like source
// text, but varied enough that the encoders split it into several blocks.
Bytes Text(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"agent ", "theme ", "return ", "static ",  "final ",
                                       "{\n",    "}\n",    "0x7f ",   "Map<K,V> "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    if (rng() % 50 == 0) {
      out.push_back(static_cast<unsigned char>(rng()));
      continue;
    }
    std::string w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(size);
  return out;
}

Bytes Libdeflate(const Bytes& in, int level) { return testing::LibdeflateDeflate(in, level); }
Bytes Zlib(const Bytes& in, int level, int strategy) { return testing::ZlibDeflate(in, level, strategy); }

// Zlib's output for one whole stream (nothing after it) given history, or
// nothing on an error.
std::optional<Bytes> ZlibWith(const Bytes& stream, const unsigned char* history, std::size_t historySize,
                              std::size_t expected) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  if (historySize > 0) inflateSetDictionary(&z, history, static_cast<uInt>(historySize));
  Bytes out(expected + 1);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  const uInt left = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || left != 0) return std::nullopt;
  return out;
}

// zlib's inflate as the judge: the whole stream, and nothing after it.
Bytes Inflate(const Bytes& stream, std::size_t expected) {
  auto out = ZlibWith(stream, nullptr, 0, expected);
  EXPECT_TRUE(out) << "not one whole stream";
  return out.value_or(Bytes());
}

TEST(DeflateBlocks, FindsTheEndOfEveryKindOfStream) {
  Bytes text = Text(700 * 1024, 1);
  Bytes noise(100 * 1024);
  std::mt19937 rng(2);
  for (auto& b : noise) b = static_cast<unsigned char>(rng());
  struct Case {
    const char* name;
    Bytes stream;
    bool severalBlocks = false;
  } cases[] = {
      {"libdeflate 6, several dynamic blocks", Libdeflate(text, 6), true},
      {"libdeflate 1", Libdeflate(text, 1)},
      {"libdeflate on noise: stored blocks", Libdeflate(noise, 6)},
      {"libdeflate, empty input", Libdeflate({}, 6)},
      {"zlib fixed codes", Zlib(text, 5, Z_FIXED)},
      {"zlib Huffman only", Zlib(text, 5, Z_HUFFMAN_ONLY)},
      {"zlib level 0", Zlib(text, 0, Z_DEFAULT_STRATEGY)},
      {"zlib, one byte", Zlib({'x'}, 9, Z_DEFAULT_STRATEGY)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto end = FindStreamEnd(c.stream);
    ASSERT_TRUE(end) << end.error().message;
    EXPECT_EQ((end->endBit + 7) / 8, c.stream.size());
    EXPECT_LT(end->lastBlockBit, end->endBit);
    if (c.severalBlocks) {
      EXPECT_GT(end->lastBlockBit, 0u) << "the final block is not the first";
    }
    EXPECT_TRUE(c.stream[end->lastBlockBit / 8] >> (end->lastBlockBit % 8) & 1) << "the final flag";
  }
}

// Independent libdeflate streams of consecutive chunks, each but the last
// left open, read back by zlib as one stream, whatever bit each one ends on.
TEST(DeflateBlocks, OpenedStreamsJoinIntoOne) {
  std::set<std::size_t> endingBits;
  for (std::uint32_t seed = 0; seed < 24; ++seed) {
    std::mt19937 rng(seed);
    Bytes data = Text(20 * 1024 + rng() % (300 * 1024), seed);
    Bytes joined;
    if (seed % 4 == 0) {  // an empty chunk first
      Bytes empty = Libdeflate({}, 6);
      ASSERT_TRUE(LeaveStreamOpen(empty));
      joined = empty;
    }
    for (std::size_t at = 0; at < data.size();) {
      std::size_t n = std::min<std::size_t>(data.size() - at, 1 + rng() % (96 * 1024));
      Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
      Bytes piece = Libdeflate(chunk, seed % 2 ? 6 : 1);
      at += n;
      if (at < data.size()) {
        endingBits.insert(FindStreamEnd(piece)->endBit % 8);
        ASSERT_TRUE(LeaveStreamOpen(piece));
      }
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(Inflate(joined, data.size()), data) << "seed " << seed;
  }
  EXPECT_EQ(endingBits.size(), 8u) << "every bit position a stream can end on was tried";
}

TEST(DeflateBlocks, RefusesWhatIsNotOneWholeStream) {
  Bytes good = Libdeflate(Text(50 * 1024, 3), 6);
  Bytes cut(good.begin(), good.end() - 5);
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes open = good;
  ASSERT_TRUE(LeaveStreamOpen(open));
  struct Case {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"empty", {}},
      {"cut short", cut},
      {"a byte after the end", trailing},
      {"no final block", open},
      {"block type 3", {0x07}},
      {"stored length and its complement disagree", {0x01, 0x05, 0x00, 0x00, 0x00}},
      {"stored block longer than the data", {0x01, 0x05, 0x00, 0xfa, 0xff, 'a'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(FindStreamEnd(c.stream));
    Bytes copy = c.stream;
    EXPECT_FALSE(LeaveStreamOpen(copy));
  }
}

// Where zlib's inflate finds each block boundary, as (bit, bytes out so far).
std::vector<std::pair<std::size_t, std::size_t>> ZlibBoundaries(const Bytes& stream, std::size_t expected) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  Bytes out(expected + 1);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  std::vector<std::pair<std::size_t, std::size_t>> at = {{0, 0}};
  for (;;) {
    int rc = inflate(&z, Z_BLOCK);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    if (z.data_type & 128) {
      std::pair<std::size_t, std::size_t> here{z.total_in * 8 - static_cast<std::size_t>(z.data_type & 7), z.total_out};
      if (at.empty() || at.back() != here) at.push_back(here);
    }
    if (rc == Z_STREAM_END) break;
  }
  inflateEnd(&z);
  return at;
}

// Whether zlib decodes the block at [start, end) of stream to expect when
// given only `history` bytes before it.
bool DecodesWith(const Bytes& stream, const DeflateBlock& b, const Bytes& data, std::size_t first,
                 std::size_t history) {
  Bytes alone;
  std::size_t used = 0;
  // The block's bits from bit 0 on, its final flag set, then nothing.
  for (std::size_t bit = b.startBit; bit < b.endBit; ++bit, ++used) {
    if (used % 8 == 0) alone.push_back(0);
    unsigned v = stream[bit / 8] >> (bit % 8) & 1;
    if (bit == b.startBit) v = 1;
    alone.back() = static_cast<unsigned char>(alone.back() | v << (used % 8));
  }
  if (b.stored) return true;  // a stored block moved off its byte boundary reads otherwise
  auto out = ZlibWith(alone, data.data() + first - history, history, b.size);
  return out && out->size() == b.size &&
         std::equal(out->begin(), out->end(), data.begin() + static_cast<std::ptrdiff_t>(first));
}

// Block by block, the scan finds the boundaries zlib's inflate stops at, the
// bytes each block gives, and the exact history its matches need: zlib
// decodes each block alone with that much before it, and refuses it with
// one byte less.
TEST(DeflateBlocks, ScanAgreesWithZlibOnEveryBlock) {
  Bytes text = Text(600 * 1024, 5);
  Bytes noise(200 * 1024);
  std::mt19937 rng(6);
  for (auto& b : noise) b = static_cast<unsigned char>(rng());
  Bytes mixed = text;
  mixed.insert(mixed.begin() + 100000, noise.begin(), noise.end());
  struct Case {
    const char* name;
    const Bytes& data;
    Bytes stream;
  } cases[] = {
      {"zlib 5", text, Zlib(text, 5, Z_DEFAULT_STRATEGY)},
      {"zlib 9, text and noise", mixed, Zlib(mixed, 9, Z_DEFAULT_STRATEGY)},
      {"zlib 1", text, Zlib(text, 1, Z_DEFAULT_STRATEGY)},
      {"zlib fixed codes", text, Zlib(text, 6, Z_FIXED)},
      {"zlib runs only", text, Zlib(text, 6, Z_RLE)},
      {"zlib level 0: stored", noise, Zlib(noise, 0, Z_DEFAULT_STRATEGY)},
      {"libdeflate 6", mixed, Libdeflate(mixed, 6)},
      {"libdeflate 1", text, Libdeflate(text, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = ZlibBoundaries(c.stream, c.data.size());
    ASSERT_GE(expected.size(), 3u) << "at least two blocks";
    std::size_t bit = 0, produced = 0, checked = 0;
    for (std::size_t i = 1; i < expected.size(); ++i) {
      ASSERT_EQ(bit, expected[i - 1].first) << "block " << i;
      DeflateBlock b;
      ASSERT_EQ(ScanBlock(c.stream, bit, produced, b), BlockScan::Ok) << "block " << i;
      EXPECT_EQ(b.startBit, bit);
      EXPECT_EQ(b.endBit, expected[i].first) << "block " << i;
      EXPECT_EQ(produced + b.size, expected[i].second) << "block " << i;
      EXPECT_EQ(b.final, i + 1 == expected.size());
      EXPECT_LE(b.reach, 32768u);
      if (b.size > 0 && checked < 12) {  // a dozen blocks each: zlib's decode is the slow part
        ++checked;
        EXPECT_TRUE(DecodesWith(c.stream, b, c.data, produced, b.reach)) << "block " << i;
        if (b.reach > 0) {
          EXPECT_FALSE(DecodesWith(c.stream, b, c.data, produced, b.reach - 1)) << "block " << i;
        }
      }
      bit = b.endBit;
      produced += b.size;
    }
    EXPECT_EQ(produced, c.data.size());
  }
}

// Bits [from, to) of stream appended to out at bit `used`.
void AppendBits(Bytes& out, std::size_t& used, const Bytes& stream, std::size_t from, std::size_t to) {
  for (std::size_t bit = from; bit < to; ++bit, ++used) {
    if (used % 8 == 0) out.push_back(0);
    out.back() = static_cast<unsigned char>(out.back() | (stream[bit / 8] >> (bit % 8) & 1) << (used % 8));
  }
}

// Any stretch of a block's symbols between two cuts, after the block's header
// (its final flag set) and before its end-of-block code, is a block of its
// own: zlib decodes it to those bytes given the history from the lowest byte
// its cuts say the matches read, and refuses it given one byte less.
TEST(DeflateBlocks, CutPartsOfABlockAreBlocksOfTheirOwn) {
  const Bytes text = Text(400 * 1024, 11);
  for (int level : {1, 5, 9}) {
    SCOPED_TRACE("zlib " + std::to_string(level));
    const Bytes stream = Zlib(text, level, level == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    std::size_t bit = 0, produced = 0, parts = 0, exact = 0;
    for (int blockIndex = 0; blockIndex < 4 && produced < text.size(); ++blockIndex) {
      DeflateBlock b;
      BlockCuts cuts;
      ASSERT_EQ(ScanBlock(stream, bit, produced, b, &cuts, 4096), BlockScan::Ok);
      // A cut at the first symbol at or after every 4 KiB from the last one;
      // a match is at most 258 bytes.
      ASSERT_GE(cuts.cuts.size(), 1u);
      EXPECT_LE(cuts.cuts.size(), b.size / 4096 + 1);
      EXPECT_GE(cuts.cuts.size(), b.size / (4096 + 258));
      EXPECT_EQ(cuts.cuts.front().bit, cuts.symbolsBit);
      EXPECT_EQ(cuts.cuts.front().out, 0u);
      EXPECT_LT(cuts.endOfBlockBit, b.endBit);
      const std::size_t n = cuts.cuts.size();
      for (auto [i, j] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, n}, {n / 2, n}, {1, n / 2}, {n - 1, n}}) {
        if (i >= j) continue;
        const std::uint64_t from = cuts.cuts[i].out, to = j < n ? cuts.cuts[j].out : b.size;
        std::int64_t lowest = static_cast<std::int64_t>(from);
        for (std::size_t k = i; k < j; ++k) lowest = std::min(lowest, cuts.cuts[k].lowest);
        ASSERT_GE(static_cast<std::int64_t>(produced) + lowest, 0);
        Bytes part;
        std::size_t used = 0;
        part.push_back(1);  // the final flag
        used = 1;
        AppendBits(part, used, stream, b.startBit + 1, cuts.symbolsBit);
        AppendBits(part, used, stream, cuts.cuts[i].bit, j < n ? cuts.cuts[j].bit : cuts.endOfBlockBit);
        AppendBits(part, used, stream, cuts.endOfBlockBit, b.endBit);
        const std::size_t start = produced + from;
        const std::size_t history = static_cast<std::size_t>(static_cast<std::int64_t>(from) - lowest);
        auto out = ZlibWith(part, text.data() + start - history, history, to - from);
        ASSERT_TRUE(out) << "part " << i << "-" << j << " of block " << blockIndex;
        EXPECT_TRUE(std::equal(out->begin(), out->end(), text.begin() + static_cast<std::ptrdiff_t>(start)) &&
                    out->size() == to - from)
            << "part " << i << "-" << j << " of block " << blockIndex;
        ++parts;
        if (history > 0) {
          ++exact;
          EXPECT_FALSE(ZlibWith(part, text.data() + start - history + 1, history - 1, to - from))
              << "part " << i << "-" << j << " of block " << blockIndex << " with one byte less";
        }
      }
      bit = b.endBit;
      produced += b.size;
    }
    EXPECT_GT(parts, 8u);
    EXPECT_GT(exact, 4u) << "parts whose matches read before them";
  }
}

// Deflate's bits, least significant first, for hand-made blocks.
struct Bits {
  Bytes bytes;
  std::size_t used = 0;
  void Put(std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i, ++used) {
      if (used % 8 == 0) bytes.push_back(0);
      bytes.back() = static_cast<unsigned char>(bytes.back() | ((value >> i) & 1) << (used % 8));
    }
  }
  // A Huffman code, most significant bit first.
  void Code(std::uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) Put(code >> i & 1, 1);
  }
};

// What some reader would refuse or read otherwise is never taken as a
// block: a match reaching before the stream's start, and a literal code
// with a pattern missing, which zlib refuses even where nothing uses it.
TEST(DeflateBlocks, ScanRefusesWhatSomeReaderRefuses) {
  // Fixed codes: length 3 (code 257, 7 bits 0000001), distance 1 (00000).
  Bits match;
  match.Put(1, 1);
  match.Put(1, 2);
  match.Code(1, 7);
  match.Code(0, 5);
  match.Code(0, 7);  // end of block
  DeflateBlock b;
  EXPECT_EQ(ScanBlock(match.bytes, 0, 0, b), BlockScan::Refused) << "a match before the first byte";
  ASSERT_EQ(ScanBlock(match.bytes, 0, 1, b), BlockScan::Ok);
  EXPECT_EQ(b.size, 3u);
  EXPECT_EQ(b.reach, 1u);

  // A dynamic block whose literal/length code has literal 0 (1 bit) and the
  // end of block (2 bits) only: the pattern 11 starts no code.
  Bits incomplete;
  incomplete.Put(1, 1);
  incomplete.Put(2, 2);
  incomplete.Put(0, 5);   // 257 literal/length codes
  incomplete.Put(0, 5);   // 1 distance code
  incomplete.Put(14, 4);  // 18 code length codes, up to the one for length 1
  // In their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: lengths 0 1 2
  // and 18 (a run of zeros) take 2 bits each, the rest none.
  const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  for (int symbol : order) incomplete.Put(symbol == 0 || symbol == 1 || symbol == 2 || symbol == 18 ? 2 : 0, 3);
  // Codes 00 01 10 11 for 0 1 2 18, in symbol order.
  incomplete.Code(1, 2);  // literal 0: length 1
  incomplete.Code(3, 2);  // 138 zeros
  incomplete.Put(127, 7);
  incomplete.Code(3, 2);  // 117 zeros
  incomplete.Put(106, 7);
  incomplete.Code(2, 2);  // end of block: length 2
  incomplete.Code(0, 2);  // the distance code: unused
  incomplete.Code(0, 1);  // literal 0
  incomplete.Code(2, 2);  // end of block
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  Bytes out(16);
  z.next_in = incomplete.bytes.data();
  z.avail_in = static_cast<uInt>(incomplete.bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_DATA_ERROR) << "zlib refuses it too";
  inflateEnd(&z);
  EXPECT_EQ(ScanBlock(incomplete.bytes, 0, 0, b), BlockScan::Refused);
  EXPECT_TRUE(FindStreamEnd(incomplete.bytes)) << "the walk of our own streams still reads it";
}

}  // namespace
}  // namespace tarnwick::archive
