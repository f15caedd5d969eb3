#include "archive/streams/archive_sink.h"
#include "archive/streams/entry_reader.h"
#include "archive/streams/entry_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/deflate/chunk_compressor.h"
#include "archive/records/zip_records.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

using Bytes = std::vector<unsigned char>;

// Raw Deflate inflated by zlib; fails the test on anything but one whole,
// valid stream.
Bytes Inflate(const std::string& compressed, std::size_t expected) {
  z_stream z{};
  EXPECT_EQ(::inflateInit2(&z, -MAX_WBITS), Z_OK);
  Bytes out(expected + 1);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = ::inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END) << z.msg;
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  out.resize(out.size() - z.avail_out);
  ::inflateEnd(&z);
  return out;
}

std::string Words(std::mt19937& rng, std::size_t size) {
  static const char* const kWords[] = {"public ", "static ", "final ", "class ", "return ", "import ",
                                       "String ", "agent ",  "theme ", "\n",     "{ ",      "} "};
  std::string s;
  while (s.size() < size) s += kWords[rng() % std::size(kWords)];
  s.resize(size);
  return s;
}

enum class Kind { Random, Text, Runs, RepeatedRandom, Mixed };

// Data that sends chunks down each road: random bytes (ISA-L), text (zlib),
// long runs whose matches reach across chunk borders, random blocks that
// repeat (random to the probe, compressible to the full chunk), and regions
// of random bytes and text that change inside a chunk.
Bytes Make(Kind kind, std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  auto random = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(rng()));
  };
  auto text = [&](std::size_t n) {
    std::string s = Words(rng, n);
    out.insert(out.end(), s.begin(), s.end());
  };
  while (out.size() < size) {
    std::size_t left = size - out.size();
    switch (kind) {
      case Kind::Random:
        random(left);
        break;
      case Kind::Text:
        text(left);
        break;
      case Kind::Runs:
        out.insert(out.end(), std::min<std::size_t>(left, 1 + rng() % 70000), static_cast<unsigned char>(rng() % 3));
        break;
      case Kind::RepeatedRandom: {
        if (out.empty()) random(std::min<std::size_t>(left, 40000));
        std::size_t n = std::min(left, out.size());
        out.insert(out.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        break;
      }
      case Kind::Mixed: {
        std::size_t n = std::min<std::size_t>(left, 1000 + rng() % 150000);
        if (rng() % 2)
          random(n);
        else
          text(n);
        break;
      }
    }
  }
  out.resize(size);
  return out;
}

struct Written {
  std::string archive;
  std::uint32_t crc;
  std::uint64_t compressed, uncompressed;
};

// The data through the entry writer in pieces of the given sizes, repeating;
// the writer is told to expect sizeHint bytes (the data's size unless given).
Written Deflate(const Bytes& data, std::vector<std::size_t> pieces, std::optional<std::size_t> sizeHint = {}) {
  testing::TempDir dir;
  std::string path = (dir / "out.bin").string();
  auto file = File::CreateTruncate(path, 0666);
  EXPECT_TRUE(file) << file.error().message;
  ArchiveSink sink(*file);
  ChunkCompressor workers;
  auto writer = EntryDataWriter::Create(sink, kMethodDeflate, workers, sizeHint.value_or(data.size()));
  EXPECT_TRUE(writer);
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    std::size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
    auto r = (*writer)->Write(data.data() + at, n);
    EXPECT_TRUE(r) << r.error().message;
    at += n;
  }
  auto r = (*writer)->Finish();
  EXPECT_TRUE(r) << r.error().message;
  EXPECT_TRUE(sink.Flush());
  EXPECT_TRUE(file->Close());
  return {testing::ReadFile(path), (*writer)->crc32(), (*writer)->compressedSize(), (*writer)->uncompressedSize()};
}

void ExpectRoundTrip(const Bytes& data, const std::vector<std::size_t>& pieces, const std::string& label,
                     std::optional<std::size_t> sizeHint = {}) {
  SCOPED_TRACE(label);
  Written w = Deflate(data, pieces, sizeHint);
  EXPECT_EQ(w.compressed, w.archive.size());
  EXPECT_EQ(w.uncompressed, data.size());
  EXPECT_EQ(w.crc, static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size()))));
  EXPECT_TRUE(Inflate(w.archive, data.size()) == data) << "inflated bytes differ";
}

constexpr std::size_t kSizes[] = {
    0, 1, 4095, 4096, 16 * 1024, kChunkSize - 1, kChunkSize, kChunkSize + 1, 2 * kChunkSize, 5 * kChunkSize + 12345};

TEST(EntryDataWriter, DeflatedDataInflatesBackAroundChunkBorders) {
  const std::pair<Kind, const char*> kinds[] = {{Kind::Random, "random"},
                                                {Kind::Text, "text"},
                                                {Kind::Runs, "runs"},
                                                {Kind::RepeatedRandom, "repeated random"},
                                                {Kind::Mixed, "mixed"}};
  for (auto [kind, name] : kinds)
    for (std::size_t size : kSizes)
      ExpectRoundTrip(Make(kind, size, static_cast<std::uint32_t>(size)), {65536},
                      std::string(name) + ", " + std::to_string(size) + " bytes");
}

// Pieces of every size: an eighth of the entry, never below kChunkSize nor
// above kLargestChunk, and borders where the size given in advance says,
// also when the data turn out shorter or longer than it.
TEST(EntryDataWriter, PiecesFollowTheEntrySize) {
  EXPECT_EQ(ChunkSizeFor(0), kChunkSize);
  EXPECT_EQ(ChunkSizeFor(8 * kChunkSize), kChunkSize);
  EXPECT_EQ(ChunkSizeFor(8 * kChunkSize + 8 * 4096), kChunkSize + 4096);
  EXPECT_EQ(ChunkSizeFor(8 * kLargestChunk), kLargestChunk);
  EXPECT_EQ(ChunkSizeFor(std::uint64_t{1} << 40), kLargestChunk);
  const struct {
    Kind kind;
    std::size_t size;
    std::size_t hint;
  } cases[] = {
      {Kind::Mixed, 8 * kLargestChunk + 1, 8 * kLargestChunk + 1},
      {Kind::Text, 3 * kLargestChunk + 5, 3 * kLargestChunk + 5},
      {Kind::Runs, 2 * kLargestChunk + 17, 2 * kLargestChunk + 17},
      {Kind::Text, 2 * kLargestChunk, 64},                // grew past what it was measured at
      {Kind::Mixed, kChunkSize / 2, 16 * kLargestChunk},  // shrank
  };
  for (const auto& c : cases)
    ExpectRoundTrip(Make(c.kind, c.size, static_cast<std::uint32_t>(c.size)), {100000},
                    std::to_string(c.size) + " bytes, expected " + std::to_string(c.hint), c.hint);
}

// Random kinds, sizes and write sizes: what no table thought of.
TEST(EntryDataWriter, RandomDataOfEveryKindInflatesBack) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 24; ++i) {
    auto kind = static_cast<Kind>(rng() % 5);
    std::size_t size = rng() % (4 * kChunkSize);
    std::vector<std::size_t> pieces = {1 + rng() % 5000, 1 + rng() % 300000, 1};
    ExpectRoundTrip(Make(kind, size, static_cast<std::uint32_t>(rng())), pieces,
                    "case " + std::to_string(i) + ": kind " + std::to_string(static_cast<int>(kind)) + ", " +
                        std::to_string(size) + " bytes");
  }
}

// Incompressible data must not grow much past its size, whichever road it takes.
TEST(EntryDataWriter, RandomDataStaysNearItsSize) {
  for (std::size_t size : {std::size_t{100}, std::size_t{5000}, kChunkSize, 3 * kChunkSize + 1}) {
    Written w = Deflate(Make(Kind::Random, size, 1), {size});
    EXPECT_LE(w.compressed, size + size / 100 + 16) << size;
  }
}

// The whole-entry inflate and the streaming one give the same verdict on
// every fault: a declared size one short or one long, a wrong CRC, a stream
// cut short, and (accepted) bytes after the stream's end.
TEST(EntryDataReader, BothInflatesRefuseTheSameFaults) {
  for (std::size_t size : {std::size_t{100000}, std::size_t{1024 * 1024 + 100000}}) {
    const Bytes data = Make(Kind::Text, size, 7);
    ASSERT_EQ(InflatesWhole(1, size), size < 1024 * 1024);
    Written w = Deflate(data, {65536});
    struct Case {
      const char* name;
      std::int64_t sizeDelta, compressedDelta;
      std::uint32_t crcXor;
      std::string tail;
      const char* error;  // nullptr: reads back whole
    };
    const Case cases[] = {
        {"intact", 0, 0, 0, "", nullptr},
        {"declared one short", -1, 0, 0, "", kErrFormat},
        {"declared one long", 1, 0, 0, "", kErrFormat},
        {"wrong CRC", 0, 0, 1, "", kErrChecksum},
        {"cut short", 0, -1, 0, "", kErrFormat},
        {"bytes after the end", 0, 4, 0, "junk", nullptr},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
      testing::TempDir dir;
      std::string path = (dir / "entry.bin").string();
      testing::WriteFile(path, w.archive + c.tail);
      auto file = File::OpenRead(path);
      ASSERT_TRUE(file);
      EntryDataReader::Bounds bounds{
          0, static_cast<std::uint64_t>(static_cast<std::int64_t>(w.compressed) + c.compressedDelta),
          static_cast<std::uint64_t>(static_cast<std::int64_t>(size) + c.sizeDelta), w.crc ^ c.crcXor, kMethodDeflate};
      auto reader = EntryDataReader::Open(*file, bounds);
      ASSERT_TRUE(reader);
      Bytes out;
      std::vector<unsigned char> buffer(50000);
      std::optional<std::string> error;
      for (;;) {
        auto n = (*reader)->Read(buffer.data(), buffer.size());
        if (!n) {
          error = n.error().message;
          break;
        }
        if (*n == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
      }
      if (c.error) {
        EXPECT_EQ(error, std::string(c.error));
        EXPECT_LE(out.size(), bounds.uncompressedSize);
      } else {
        EXPECT_EQ(error, std::nullopt);
        EXPECT_TRUE(out == data);
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::archive
