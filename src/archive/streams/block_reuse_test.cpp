#include "archive/streams/block_reuse.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "archive/deflate/chunk_compressor.h"
#include "archive/records/zip_records.h"
#include "archive/streams/archive_sink.h"
#include "archive/streams/entry_writer.h"
#include "deflate_tools.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

using Bytes = std::vector<unsigned char>;

// Text from a vocabulary large enough that a 64-byte stretch is rare, with
// noise here and there: blocks of zlib's usual size.
Bytes Text(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (rng() % 40 == 0) {
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>('a' + rng() % 26));
      continue;
    }
    std::string word = "w" + std::to_string(rng() % 3000) + (rng() % 9 == 0 ? ";\n" : " ");
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

Bytes Noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<unsigned char>(rng());
  return out;
}

Bytes Zlib(const Bytes& in, int level) { return testing::ZlibDeflate(in, level); }
Bytes Libdeflate(const Bytes& in) { return testing::LibdeflateDeflate(in, 6); }

// zlib's inflate as the judge: one whole stream, nothing after it.
::testing::AssertionResult InflatesTo(const std::string& stream, const Bytes& expected) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  Bytes out(expected.size() + 1);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const std::string message = z.msg ? z.msg : "";
  out.resize(z.total_out);
  const uInt left = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return ::testing::AssertionFailure() << "inflate: " << rc << " " << message;
  if (left != 0) return ::testing::AssertionFailure() << left << " bytes after the stream";
  return testing::SameBytes(std::string(out.begin(), out.end()), std::string(expected.begin(), expected.end()));
}

struct Outcome {
  std::string stream;
  std::uint64_t reused = 0;
  std::uint32_t crc = 0;
};

// The new data written as the repack writes a rewritten file: the source's
// blocks where the planner finds them, the rest deflated. The source stream
// lies in a file after some other bytes, as an entry lies in an archive.
Outcome Repack(const Bytes& oldStream, const Bytes& oldData, const Bytes& newData) {
  testing::TempDir dir;
  const std::string junk(1000, 'j');
  testing::WriteFile(dir / "source.zip", junk + std::string(oldStream.begin(), oldStream.end()) + junk);
  testing::WriteFile(dir / "file", std::string(newData.begin(), newData.end()));
  auto source = File::OpenRead((dir / "source.zip").string());
  auto file = File::OpenRead((dir / "file").string());
  auto out = File::CreateTruncate((dir / "out").string(), 0666);
  EXPECT_TRUE(source && file && out);
  const EntryDataReader::Bounds bounds{
      junk.size(), oldStream.size(), oldData.size(),
      static_cast<std::uint32_t>(::crc32(0, oldData.data(), static_cast<uInt>(oldData.size()))), kMethodDeflate};
  ArchiveSink sink(*out);
  ChunkCompressor workers;
  auto writer = EntryDataWriter::Create(sink, kMethodDeflate, workers, newData.size());
  EXPECT_TRUE(writer);
  BlockReuse reuse(*source, bounds, *file, newData.size());
  std::uint64_t at = 0;
  for (;;) {
    auto segment = reuse.Next();
    EXPECT_TRUE(segment) << segment.error().message;
    if (!segment || !*segment) break;
    ReuseSegment& s = **segment;
    EXPECT_EQ(s.start, at) << "segments in order, without gaps";
    EXPECT_LE(s.end, newData.size());
    at = s.end;
    auto r = s.reused() ? (*writer)->WriteEncoded(s.data, std::move(s.encoded), s.window)
                        : (*writer)->Write(newData.data() + s.start, s.end - s.start);
    EXPECT_TRUE(r) << r.error().message;
  }
  EXPECT_EQ(at, newData.size());
  EXPECT_TRUE((*writer)->Finish());
  EXPECT_TRUE(sink.Flush());
  EXPECT_TRUE(out->Close());
  return {testing::ReadFile(dir / "out"), reuse.reusedBytes(), (*writer)->crc32()};
}

Bytes Spliced(const Bytes& data, std::size_t at, std::size_t remove, const Bytes& insert) {
  Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), insert.begin(), insert.end());
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at + remove), data.end());
  return out;
}

// Whatever was changed, the entry inflates to the new file; what the source
// still holds is taken from it. The fractions are loose floors: each change
// costs the blocks it touches and those whose matches reach back into it.
TEST(BlockReuse, TheEntryIsTheNewFileAndKeepsTheBlocksItStillHolds) {
  const Bytes text = Text(3 * 1024 * 1024, 1);
  const Bytes stream = Zlib(text, 5);
  const Bytes noise = Noise(1024 * 1024, 2);
  Bytes mixed = Spliced(text, 1000000, 0, noise);
  const Bytes mixedStream = Zlib(mixed, 6);
  const Bytes libdeflateStream = Libdeflate(text);
  struct Case {
    const char* name;
    const Bytes& oldData;
    const Bytes& oldStream;
    Bytes newData;
    double atLeast, atMost;  // of the new file, reused
  } cases[] = {
      {"unchanged", text, stream, text, 0.99, 1.0},
      {"one byte changed", text, stream, Spliced(text, 1500000, 1, {'#'}), 0.85, 1.0},
      {"a header's worth inserted", text, stream, Spliced(text, 1500000, 0, Bytes(30, 'h')), 0.85, 1.0},
      {"a stretch removed", text, stream, Spliced(text, 700000, 200000, {}), 0.75, 1.0},
      {"a nested part grown by 300 KB", text, stream, Spliced(text, 1200000, 0, Noise(300000, 3)), 0.65, 1.0},
      {"changes every 400 KB", text, stream,
       [&] {
         Bytes b = text;
         for (std::size_t at = 100000; at < b.size(); at += 400000) b[at] ^= 0x20;
         return b;
       }(),
       0.3, 1.0},
      {"cut to its first half", text, stream, Bytes(text.begin(), text.begin() + 1500000), 0.95, 1.0},
      {"grown at its end", text, stream, Spliced(text, text.size(), 0, Text(500000, 4)), 0.8, 1.0},
      {"nothing in common", text, stream, Text(3 * 1024 * 1024, 5), 0.0, 0.0},
      {"empty", text, stream, {}, 0.0, 0.0},
      // Noise is stored by zlib: never taken, it goes to ISA-L afresh.
      {"text around stored noise, one byte changed", mixed, mixedStream, Spliced(mixed, 1400000, 1, {'#'}), 0.6, 0.78},
      {"libdeflate's larger blocks, one byte changed", text, libdeflateStream, Spliced(text, 1500000, 1, {'#'}), 0.7,
       1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Repack(c.oldStream, c.oldData, c.newData);
    EXPECT_TRUE(InflatesTo(o.stream, c.newData));
    EXPECT_EQ(o.crc, static_cast<std::uint32_t>(::crc32(0, c.newData.data(), static_cast<uInt>(c.newData.size()))));
    const double share =
        c.newData.empty() ? 0.0 : static_cast<double>(o.reused) / static_cast<double>(c.newData.size());
    EXPECT_GE(share, c.atLeast);
    EXPECT_LE(share, c.atMost);
  }
}

// A source that cannot be followed leaves the rest of the file to be
// deflated: a stream broken midway, bytes that are no Deflate at all.
TEST(BlockReuse, ASourceThatCannotBeFollowedIsDeflatedAfresh) {
  const Bytes text = Text(2 * 1024 * 1024, 7);
  const Bytes changed = Spliced(text, 1000000, 1, {'#'});
  Bytes broken = Zlib(text, 5);
  broken.resize(broken.size() / 2);
  broken.resize(broken.size() * 2, 0xff);
  struct Case {
    const char* name;
    Bytes stream;
    double atMost;
  } cases[] = {
      {"broken halfway", broken, 0.5},
      {"not Deflate", Noise(600000, 8), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Repack(c.stream, text, changed);
    EXPECT_TRUE(InflatesTo(o.stream, changed));
    EXPECT_LE(static_cast<double>(o.reused) / static_cast<double>(changed.size()), c.atMost);
  }
}

// Blocks made for data that the writer was not given right before them are
// not used: the data is deflated as any other.
TEST(BlockReuse, BlocksAreUsedOnlyAfterTheBytesTheyWereCheckedAfter) {
  const Bytes text = Text(1024 * 1024, 9);
  const Bytes changed = Spliced(text, 300000, 1, {'#'});
  testing::TempDir dir;
  const Bytes stream = Zlib(text, 5);
  testing::WriteFile(dir / "s.zip", std::string(stream.begin(), stream.end()));
  testing::WriteFile(dir / "file", std::string(changed.begin(), changed.end()));
  auto source = File::OpenRead((dir / "s.zip").string());
  auto file = File::OpenRead((dir / "file").string());
  auto out = File::CreateTruncate((dir / "out").string(), 0666);
  ASSERT_TRUE(source && file && out);
  BlockReuse reuse(*source, {0, stream.size(), text.size(), 0, kMethodDeflate}, *file, changed.size());
  ArchiveSink sink(*out);
  ChunkCompressor workers;
  auto writer = EntryDataWriter::Create(sink, kMethodDeflate, workers, changed.size());
  ASSERT_TRUE(writer);
  Bytes written;
  int used = 0, refused = 0;
  for (;;) {
    auto segment = reuse.Next();
    ASSERT_TRUE(segment);
    if (!*segment) break;
    ReuseSegment& s = **segment;
    Bytes data = s.reused() ? s.data
                            : Bytes(changed.begin() + static_cast<std::ptrdiff_t>(s.start),
                                    changed.begin() + static_cast<std::ptrdiff_t>(s.end));
    if (!s.reused()) {
      for (auto& b : data) b = static_cast<unsigned char>(b ^ 1);  // not the bytes the window holds
      ASSERT_TRUE((*writer)->Write(data.data(), data.size()));
    } else {
      const bool follows =
          std::equal(s.window.begin(), s.window.end(), written.end() - static_cast<std::ptrdiff_t>(s.window.size()));
      (follows ? used : refused)++;
      ASSERT_TRUE((*writer)->WriteEncoded(s.data, std::move(s.encoded), s.window));
    }
    written.insert(written.end(), data.begin(), data.end());
  }
  ASSERT_TRUE((*writer)->Finish());
  ASSERT_TRUE(sink.Flush());
  ASSERT_TRUE(out->Close());
  EXPECT_TRUE(InflatesTo(testing::ReadFile(dir / "out"), written));
  EXPECT_GT(refused, 0) << "a segment came after changed bytes";
  EXPECT_GT(used, 0) << "a segment came after its own bytes";
}

}  // namespace
}  // namespace tarnwick::archive
