#include "archive/content_check.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "archive/deflate/crc32.h"
#include "archive/streams/entry_writer.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

using testing::TempDir;

// The record extraction makes of data: its size and CRC-32, and the CRCs of
// its two ends.
ZipFileMetadata RecordOf(const std::string& data) {
  FileHeader h;
  h.UncompressedSize64 = data.size();
  h.CRC32 = Crc32Update(0, data.data(), data.size());
  const std::size_t probe = std::min<std::size_t>(kProbeSize, data.size());
  ExtractedEntry extracted;
  extracted.HeadCRC32 = Crc32Update(0, data.data(), probe);
  extracted.TailCRC32 = Crc32Update(0, data.data() + data.size() - probe, probe);
  return ZipFileMetadata{kMethodDeflate, 0, kModeRegular | 0644, h, extracted};
}

// Told by content alone, small files read once and their bytes kept for the
// entry, large ones read for the check and left at their start.
TEST(ContentCheck, TellsAnEditByTheContentAlone) {
  const std::string small = "small file\n";
  const std::string large(2 * kChunkSize + 77, 'x');
  auto edited = [](std::string data, std::size_t at) {
    data[at] ^= 0x20;
    return data;
  };
  const struct {
    const char* what;
    std::string recorded, now;
    bool unchanged, readWhole;
  } cases[] = {
      {"small, untouched", small, small, true, true},
      {"small, one byte", small, edited(small, 3), false, true},
      {"small, grown", small, small + "more", false, false},
      {"large, untouched", large, large, true, false},
      {"large, first byte", large, edited(large, 0), false, false},
      {"large, middle", large, edited(large, large.size() / 2), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = (dir / "f").string();
    testing::WriteFile(path, c.now);
    auto file = File::OpenRegularNoFollow(path);
    ASSERT_TRUE(file);
    auto info = file->Stat();
    ASSERT_TRUE(info);
    ContentCheck check;
    auto verdict = check.Judge(*file, path, *info, RecordOf(c.recorded));
    ASSERT_TRUE(verdict) << verdict.error().message;
    EXPECT_EQ(verdict->unchanged, c.unchanged);
    EXPECT_EQ(verdict->read.has_value() && verdict->read->whole, c.readWhole);
    if (verdict->read) continue;
    // What the writing reads next is the file from its first byte.
    char first = 0;
    auto n = file->Read(&first, 1);
    ASSERT_TRUE(n);
    ASSERT_EQ(*n, 1u);
    EXPECT_EQ(first, c.now[0]);
  }
}

}  // namespace
}  // namespace tarnwick::archive
