// The repack's content decision on files larger than one chunk, where the
// check reads the two ends first: an untouched file's entry is copied (the
// archive comes back byte for byte), an edit anywhere with the size and time
// put back reaches the new archive.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/streams/entry_writer.h"
#include "archive/streams/zip_writer.h"
#include "core/file_mode.h"
#include "platform/file_time.h"
#include "platform/fs.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Text that deflates, with no repeat of the chunk size in it.
std::string Contents(std::size_t size, char salt) {
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i * 7919 % 100003) + salt + " of the bench text\n";
  text.resize(size);
  return text;
}

// An archive of the named entries, in byte order of their names, as the
// repack would write them.
void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::uint16_t>>& entries,
                  const std::vector<std::string>& data) {
  auto file = File::CreateExclusive(path, 0644);
  ASSERT_TRUE(file);
  ZipWriter writer(*file);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    FileHeader h;
    h.Name = entries[i].first;
    h.Method = entries[i].second;
    h.CreatorVersion = 0x0314;
    h.ReaderVersion = 20;
    h.ModifiedTime = 0x6000;
    h.ModifiedDate = 0x5821;
    h.SetMode(kModeRegular | 0644);
    ASSERT_TRUE(writer.CreateEntry(h, data[i].size()));
    ASSERT_TRUE(writer.Write(data[i].data(), data[i].size()));
  }
  ASSERT_TRUE(writer.Finish());
  ASSERT_TRUE(file->Close());
}

TEST(Repack, LargeFilesAreToldByTheirContent) {
  const std::size_t size = 3 * kChunkSize + 1234;
  const std::vector<std::pair<std::string, std::uint16_t>> entries{{"deflated.txt", kMethodDeflate},
                                                                   {"stored.bin", kMethodStore}};
  const std::vector<std::string> data{Contents(size, 'd'), Contents(size, 's')};
  const struct {
    const char* what;
    std::ptrdiff_t at;  // where one byte changes; negative: nothing changes
  } cases[] = {
      {"untouched", -1},
      {"first byte", 0},
      {"middle", static_cast<std::ptrdiff_t>(size / 2)},
      {"last byte", static_cast<std::ptrdiff_t>(size - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string source = (dir / "source.zip").string(), tree = (dir / "tree").string();
    WriteArchive(source, entries, data);
    auto metadata = UnzipWithMetadata(source, tree);
    ASSERT_TRUE(metadata) << metadata.error().message;
    std::vector<std::string> expected = data;
    if (c.at >= 0) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string path = (dir / "tree" / entries[i].first).string();
        auto before = LinkStat(path);
        ASSERT_TRUE(before);
        expected[i][static_cast<std::size_t>(c.at)] ^= 0x20;
        testing::WriteFile(path, expected[i]);
        ASSERT_TRUE(SetModifiedTime(path, before->mtimeSeconds, before->mtimeNanos));
      }
    }
    const std::string out = (dir / "out.zip").string();
    ASSERT_TRUE(ZipWithMetadata(out, tree, *metadata));
    const std::string was = ReadFile(source), now = ReadFile(out);
    if (c.at < 0) {
      EXPECT_TRUE(was == now) << "sizes " << was.size() << " and " << now.size();
      continue;
    }
    EXPECT_FALSE(was == now);
    const std::string back = (dir / "back").string();
    ASSERT_TRUE(UnzipWithMetadata(out, back));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string got = ReadFile(dir / "back" / entries[i].first);
      EXPECT_TRUE(got == expected[i]) << entries[i].first << ": sizes " << got.size() << " and " << expected[i].size();
    }
  }
}

// The extraction hands the repack the archive it read beside the records:
// its comment and permission bits reach the new archive, and records
// without it give neither.
TEST(Repack, TheSourceArchiveComesWithTheExtraction) {
  TempDir dir;
  const std::string source = (dir / "source.zip").string(), tree = (dir / "tree").string();
  {
    auto file = File::CreateExclusive(source, 0640);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->SetPermissions(0640));
    ZipWriter writer(*file);
    FileHeader h;
    h.Name = "a.txt";
    h.Method = kMethodStore;
    h.ReaderVersion = 10;
    h.SetMode(kModeRegular | 0644);
    ASSERT_TRUE(writer.CreateEntry(h, 1));
    ASSERT_TRUE(writer.Write("a", 1));
    ASSERT_TRUE(writer.Finish("the source's comment"));
    ASSERT_TRUE(file->Close());
  }
  auto extraction = UnzipWithMetadata(source, tree);
  ASSERT_TRUE(extraction) << extraction.error().message;
  ASSERT_TRUE(extraction->Source);
  EXPECT_EQ(extraction->Source->Path, source);
  EXPECT_EQ(extraction->Source->Comment, "the source's comment");

  const std::string out = (dir / "out.zip").string();
  ASSERT_TRUE(ZipWithMetadata(out, tree, *extraction));
  // As the system shows them: on Windows only the owner's write bit is kept.
  auto was = LinkStat(source), now = LinkStat(out);
  ASSERT_TRUE(was && now);
  EXPECT_EQ(now->mode & kModePermMask, was->mode & kModePermMask);
  EXPECT_TRUE(ReadFile(out).ends_with("the source's comment"));

  extraction->Source.reset();
  const std::string bare = (dir / "bare.zip").string();
  ASSERT_TRUE(ZipWithMetadata(bare, tree, *extraction));
  EXPECT_EQ(ReadFile(bare).find("the source's comment"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::archive
