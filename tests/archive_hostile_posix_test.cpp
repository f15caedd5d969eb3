// Extracts the fuzz target's seed corpus (hostile and unusual archives made by
// fuzz/make_archive_corpus.py): each is refused with its error or extracted as
// expected, and nothing is ever written outside the destination.

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive_tools.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::FindTool;
using tarnwick::testing::ReadFile;
using tarnwick::testing::RunProcess;
using tarnwick::testing::TempDir;

// Extracts archives from a generated corpus through UnzipWithMetadata and compares the error text,
// the files on disk and the returned records with fixed expectations. A Python script fills one
// corpus directory for the whole suite, while each test has its own scratch directory with the
// destination one level below it. A name that climbs out by one step therefore lands in scratch,
// where Extract looks after successes and failures alike. Tests that extract several archives
// share one destination and clear it where leftovers could decide a check.
class ArchiveHostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    corpus_ = new TempDir();
    auto r = RunProcess(FindTool("python3"),
                        {std::string(TARNWICK_SOURCE_DIR) + "/fuzz/make_archive_corpus.py", corpus_->path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Runs once after the last test; deleting a null pointer does nothing, should set-up not have
  // got as far as the allocation.
  static void TearDownTestSuite() { delete corpus_; }

  // Extracts into scratch/dest and checks that scratch holds nothing else.
  Result<MetadataMap> Extract(const std::string& name) {
    // The destination need not exist: several tests remove it first and still find extracted files
    // in it afterwards.
    auto result = UnzipWithMetadata((corpus_->path() / name).string(), dest_.string());
    for (auto& e : fs::recursive_directory_iterator(scratch_.path())) {
      // With dest_ as the base, scratch/dest/ok.txt becomes "ok.txt", dest_ itself becomes "." and
      // scratch/escape.txt becomes "../escape.txt", so only the last starts with "..".
      auto rel = fs::relative(e.path(), dest_);
      // EXPECT is required here, because the ASSERT macros return without a value and this method
      // returns a Result.
      EXPECT_NE(*rel.begin(), "..") << name << " wrote " << e.path();
    }
    return result;
  }

  // Static, since the suite set-up runs before any fixture object exists.
  static TempDir* corpus_;
  // Must stay above dest_, whose initializer uses it: members are initialized in the order they
  // are declared.
  TempDir scratch_;
  fs::path dest_ = scratch_ / "dest";
};

TempDir* ArchiveHostile::corpus_ = nullptr;

TEST_F(ArchiveHostile, RefusedWithTheirErrors) {
  struct Case {
    const char* archive;
    const char* error;
    // A null pointer leaves the disk unchecked for that row.
    const char* leftOnDisk;  // entries before the failure stay
  };
  const Case cases[] = {
      {"traversal.zip", "permission denied", "ok.txt"},
      {"traversal_deep.zip", "permission denied", "ok.txt"},
      {"empty_name.zip", "permission denied", "ok.txt"},
      {"self_cancel.zip", "permission denied", "ok.txt"},
      {"dot.zip", "permission denied", "ok.txt"},
      {"bad_crc.zip", "zip: checksum error", "bad.txt"},
      {"short_usize.zip", "zip: not a valid zip file", "ok.txt"},
      {"long_usize.zip", "zip: not a valid zip file", "ok.txt"},
      {"csize_past_end.zip", "zip: not a valid zip file", "ok.txt"},
      {"method_12.zip", "zip: unsupported compression algorithm", "bz.txt"},
      {"bad_deflate.zip", "zip: not a valid zip file", "ok.txt"},
      {"bad_local_offset.zip", "zip: not a valid zip file", "ok.txt"},
      {"bomb.zip", "zip: not a valid zip file", nullptr},
      {"truncated.zip", "zip: not a valid zip file", nullptr},
      {"no_end.zip", "zip: not a valid zip file", nullptr},
      {"wrong_count.zip", "zip: not a valid zip file", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // An ok.txt left by the previous row would satisfy the existence check of this one.
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    auto result = Extract(c.archive);
    // The error is read next, so an unexpected success ends the test here, with the remaining rows
    // not run.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
    if (c.leftOnDisk) {
      EXPECT_TRUE(fs::exists(dest_ / c.leftOnDisk));
    }
  }
  // The file of a bad CRC keeps the bytes read; a bomb never grows past its
  // declared size.
  fs::remove_all(dest_);
  ASSERT_FALSE(Extract("bad_crc.zip"));
  // A checksum can be judged only after all the data has been read, by which time the bytes are in
  // the file.
  EXPECT_EQ(ReadFile(dest_ / "bad.txt"), "hello world\n");
  fs::remove_all(dest_);
  ASSERT_FALSE(Extract("bomb.zip"));
  // This form of file_size throws when the file is missing, so the line also requires that
  // extraction got as far as creating bomb.txt.
  EXPECT_LE(fs::file_size(dest_ / "bomb.txt"), 1024u);
}

// Unlike the refusals above, which may leave earlier entries behind, these must come from a look
// at the whole archive before the first write.
TEST_F(ArchiveHostile, OverlapsAndNulNamesAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* archive;
    // The text holds a backslash, "x00" as four plain characters; a real NUL would end this C
    // string early.
    const char* error;
  } cases[] = {
      {"overlap_repeated.zip", "zip: entries \"big.txt\" and \"copy0.txt\" overlap"},
      {"overlap_nested.zip", "zip: entries \"outer.txt\" and \"inner.txt\" overlap"},
      {"overlap_directory.zip", "zip: entry \"long.txt\" overlaps the central directory"},
      {"nul_name.zip", "zip: entry \"a/..\\x00/../../escape.txt\" has a NUL byte in its name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(dest_);
    // is_empty throws for a missing path, so the directory has to be there even if extraction
    // never touches it.
    fs::create_directory(dest_);
    auto result = Extract(c.archive);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_TRUE(fs::is_empty(dest_));
  }
}

TEST_F(ArchiveHostile, TheLongestNameFailsWithoutCreatingAnything) {
  fs::create_directory(dest_);
  auto result = Extract("long_name.zip");
  ASSERT_FALSE(result.has_value());
  // Only the two ends of the message are compared, as the path between them is very long.
  EXPECT_TRUE(result.error().message.starts_with("mkdir('" + dest_.string() + "/a/a/")) << result.error().message;
  EXPECT_TRUE(result.error().message.ends_with("'): File name too long")) << result.error().message;
  // Not even the first "a" directory may remain, though that one would fit within the limits.
  EXPECT_TRUE(fs::is_empty(dest_));
}

TEST_F(ArchiveHostile, EmptyDeflatedDataIsAnEmptyFileAndRepacksDeflated) {
  auto map = Extract("empty_deflate.zip");
  ASSERT_TRUE(map) << map.error().message;
  EXPECT_EQ(ReadFile(dest_ / "empty.txt"), "");
  EXPECT_EQ(map->at("empty.txt").Method, kMethodDeflate);
  // The entry beside the empty one must come out whole as well.
  EXPECT_EQ(ReadFile(dest_ / "ok.txt"), "fine\n");

  // Lies beside dest_, not in it, so the archive is not packed into itself.
  fs::path repacked = scratch_ / "repacked.zip";
  auto packed = ZipWithMetadata(repacked.string(), dest_.string(), *map);
  ASSERT_TRUE(packed) << packed.error().message;
  // Called directly, because Extract would report repacked.zip as a stray write.
  auto again = UnzipWithMetadata(repacked.string(), (scratch_ / "again").string());
  ASSERT_TRUE(again) << again.error().message;
  // The method comes from the record in the map, so an empty file is not switched to stored.
  EXPECT_EQ(again->at("empty.txt").Method, kMethodDeflate);
  EXPECT_EQ(ReadFile(scratch_ / "again/empty.txt"), "");
}

TEST_F(ArchiveHostile, UnusualButValidArchivesExtract) {
  auto slash = Extract("leading_slash.zip");
  ASSERT_TRUE(slash) << slash.error().message;
  EXPECT_EQ(ReadFile(dest_ / "abs/inside.txt"), "in\n");
  EXPECT_TRUE(slash->contains("abs/inside.txt"));  // keyed by the path written
  // The repack gives it its clean name, and its record.
  TempDir elsewhere;
  // Written to another directory because later Extract calls in this test would report anything
  // new beside dest_.
  ASSERT_TRUE(ZipWithMetadata((elsewhere / "slash.zip").string(), dest_.string(), *slash));
  auto back = UnzipWithMetadata((elsewhere / "slash.zip").string(), (elsewhere / "slash").string());
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_TRUE(back->contains("abs/inside.txt"));
  EXPECT_EQ(back->at("abs/inside.txt").HeaderCopy->Name, "abs/inside.txt");
  EXPECT_EQ(back->at("abs/inside.txt").HeaderCopy->CRC32, slash->at("abs/inside.txt").HeaderCopy->CRC32);

  // "./" names the destination itself: passed over, not refused.
  fs::remove_all(dest_);
  auto dotSlash = Extract("dot_slash.zip");
  ASSERT_TRUE(dotSlash) << dotSlash.error().message;
  EXPECT_EQ(ReadFile(dest_ / "ok.txt"), "fine\n");
  // The one record is that of ok.txt; "./" adds none.
  EXPECT_EQ(dotSlash->size(), 1u);

  // A backslash is an ordinary character in a POSIX file name, so this is one element that merely
  // begins with two dots, and Extract's comparison with ".." does not match it.
  auto backslash = Extract("backslash_name.zip");
  ASSERT_TRUE(backslash) << backslash.error().message;
  EXPECT_EQ(ReadFile(dest_ / "..\\not-up.txt"), "in\n");

  for (const char* prefixed : {"prefixed.zip", "prefixed_adjusted.zip"}) {
    // ok.txt is already there from the archives before, and would hide an extraction that wrote
    // nothing.
    fs::remove_all(dest_);
    auto r = Extract(prefixed);
    ASSERT_TRUE(r) << prefixed << ": " << r.error().message;
    EXPECT_EQ(ReadFile(dest_ / "ok.txt"), "fine\n");
  }

  auto time = Extract("ext_time.zip");
  ASSERT_TRUE(time);
  // Unix seconds: 2023-11-14 22:13:20 UTC.
  EXPECT_EQ(time->at("t.txt").Modified, 1700000000);

  auto dup = Extract("duplicates.zip");
  ASSERT_TRUE(dup);
  // When a name occurs twice, the later contents replace the earlier ones, and the map holds a
  // single record for the name.
  EXPECT_EQ(ReadFile(dest_ / "d.txt"), "second");
  EXPECT_EQ(dup->at("d.txt").Method, kMethodStore);

  auto link = Extract("symlink.zip");
  ASSERT_TRUE(link);
  // symlink_status does not follow links, so a real link would be reported as one. The link's
  // target is written as the contents of a plain file, and only the record remembers the type.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_ / "link")));
  EXPECT_EQ(ReadFile(dest_ / "link"), "target/file");
  EXPECT_EQ(link->at("link").Mode, kModeSymlink | 0777);

  fs::remove_all(dest_);
  fs::create_directory(dest_);
  auto empty = Extract("empty.zip");
  ASSERT_TRUE(empty);
  // An archive without entries is a success with an empty map, not an error.
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(fs::is_empty(dest_));
}

TEST_F(ArchiveHostile, DiskModesDropSpecialBitsButRecordsKeepThem) {
  auto r = Extract("special_bits.zip");
  ASSERT_TRUE(r) << r.error().message;
  struct stat st {};
  ASSERT_EQ(::stat((dest_ / "suid").c_str(), &st), 0);
  // 07000 covers set-user-ID, set-group-ID and sticky.
  EXPECT_EQ(st.st_mode & 07000, 0u);
  EXPECT_EQ(r->at("suid").Mode, kModeRegular | kModeSetUid | 0755);
  ASSERT_EQ(::stat((dest_ / "sticky").c_str(), &st), 0);
  // The mask takes the special bits and the owner's: 0755 gives 0700 and passes, while 01777 gives
  // 01700 and fails. Group and other bits are not compared.
  EXPECT_EQ(st.st_mode & 07700, 0700u);
  EXPECT_EQ(r->at("sticky/").Mode, kModeDir | kModeSticky | 0777);  // directories are recorded too
  ASSERT_EQ(::stat((dest_ / "noperm").c_str(), &st), 0);
  // The record has no permission bits at all, yet the owner can read the file on disk.
  EXPECT_EQ(st.st_mode & 0400, 0400u);
  EXPECT_EQ(r->at("noperm").Mode, kModeRegular);
}

}  // namespace
}  // namespace tarnwick::archive
