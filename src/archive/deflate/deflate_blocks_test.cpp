#include "archive/deflate/deflate_blocks.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <set>
#include <string>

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

Bytes Libdeflate(const Bytes& in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
  out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

Bytes Zlib(const Bytes& in, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's inflate as the judge: the whole stream, and nothing after it.
Bytes Inflate(const Bytes& stream, std::size_t expected) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  Bytes out(expected + 1);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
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

}  // namespace
}  // namespace tarnwick::archive
