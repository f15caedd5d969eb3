// The hostile archives of the fuzz corpus on Windows, where a backslash in an
// entry name separates path elements too: each is refused with its error and
// nothing lands outside the destination.

#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "core/u8path.h"
#include "platform/fs.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// Extracts prebuilt corpus archives on Windows and compares errors, files and records, then tries
// File::CreateTruncate directly in the last two tests. There is no fixture: each test, or each
// table row where rows need a clean start, makes its own TempDir and extracts into it or below it.
// The refusal tests run tables of archive and exact error text, and look at the disk afterwards
// for strays or for an empty destination. The repack tests pass the map returned by the first
// extraction to ZipWithMetadata, then read the new archive back or search its bytes.
TEST(ArchiveHostileWindows, RefusedWithNothingOutside) {
  // The trailing slash matters, as archive names are appended by plain string concatenation.
  const std::string corpus = NativePath(std::string(TEST_FIXTURES) + "/corpus/");
  const struct {
    const char* archive;
    const char* error;
  } cases[] = {
      {"traversal.zip", "permission denied"},
      {"traversal_deep.zip", "permission denied"},
      {"backslash_name.zip", "permission denied"},  // "..\" climbs here
      {"self_cancel.zip", "permission denied"},
      {"bad_crc.zip", "zip: checksum error"},
      {"method_12.zip", "zip: unsupported compression algorithm"},
      {"truncated.zip", "zip: not a valid zip file"},
      {"overlap_repeated.zip", "zip: entries \"big.txt\" and \"copy0.txt\" overlap"},
      {"overlap_nested.zip", "zip: entries \"outer.txt\" and \"inner.txt\" overlap"},
      {"overlap_directory.zip", "zip: entry \"long.txt\" overlaps the central directory"},
      {"nul_name.zip", "zip: entry \"a/..\\x00/../../escape.txt\" has a NUL byte in its name"},
  };
  for (const auto& c : cases) {
    // A new directory for each row, so that a stray file is blamed on the archive that wrote it.
    TempDir scratch;
    // Not created here; extraction is handed a path that does not exist yet.
    fs::path dest = scratch.path() / "dest";
    auto result = archive::UnzipWithMetadata(corpus + c.archive, Utf8(dest));
    ASSERT_FALSE(result) << c.archive;
    EXPECT_EQ(result.error().message, c.error) << c.archive;
    for (const auto& e : fs::recursive_directory_iterator(scratch.path())) {
      // A file in dest gives its own name, such as "ok.txt"; one beside dest gives a path whose
      // first element is "..".
      auto rel = fs::relative(e.path(), dest);
      // Windows paths are stored as wide strings, so the element is compared without a conversion.
      EXPECT_NE(rel.begin()->wstring(), L"..") << c.archive << " wrote " << e.path().string();
    }
  }
}

// Windows takes a leading slash as the root of the current drive, and joining such a name to a
// path with the / operator would drop the destination's folders. The entry has to lose its slash
// and land below scratch.
TEST(ArchiveHostileWindows, LeadingSlashStaysInside) {
  TempDir scratch;
  auto result = archive::UnzipWithMetadata(NativePath(std::string(TEST_FIXTURES) + "/corpus/leading_slash.zip"),
                                           Utf8(scratch.path()));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(fs::exists(scratch.path() / "abs" / "inside.txt"));
}

TEST(ArchiveHostileWindows, LongestNameFailsAndEmptyDeflateExtracts) {
  const std::string corpus = NativePath(std::string(TEST_FIXTURES) + "/corpus/");
  TempDir scratch;
  // Each of the two extractions has its own subdirectory, so whatever the failing one leaves
  // cannot affect the other.
  auto deep = archive::UnzipWithMetadata(corpus + "long_name.zip", Utf8(scratch.path() / "deep"));
  ASSERT_FALSE(deep);
  // Only the failing operation is compared, not the path or the system's text after it.
  EXPECT_TRUE(deep.error().message.starts_with("mkdir('")) << deep.error().message;

  auto empty = archive::UnzipWithMetadata(corpus + "empty_deflate.zip", Utf8(scratch.path() / "empty"));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(ReadFile(scratch.path() / "empty" / "empty.txt"), "");
  EXPECT_EQ(empty->at("empty.txt").Method, archive::kMethodDeflate);
}

// Names the file system would take as one, or as a device: refused, naming
// them, before anything is written, so no entry's bytes go to another's file
// or to a device.
TEST(ArchiveHostileWindows, NamesWindowsWouldMergeAreRefusedBeforeAnythingIsWritten) {
  const std::string corpus = NativePath(std::string(TEST_FIXTURES) + "/corpus/");
  // Windows drops a dot or space at the end of a name, ignores case, and may give a long name a
  // second, 8.3 name, so each of the first four archives has two entries that could open one file.
  // AUX is reserved even with an extension. The byte 0x82 can only continue a UTF-8 sequence, so
  // after the letter "f" it is invalid.
  const struct {
    const char* archive;
    const char* error;
  } cases[] = {
      {"win_trailing_dot.zip",
       "zip: entries \"conf/app.properties\" and \"conf/app.properties.\" are the same file on Windows"},
      {"win_case.zip", "zip: entries \"README.txt\" and \"README.TXT\" are the same file on Windows"},
      {"win_trailing_space.zip", "zip: entries \"README.txt\" and \"README.txt \" are the same file on Windows"},
      {"win_short_name.zip",
       "zip: entries \"conf/application.properties\" and \"conf/APPL~N2V.PRO\" may be the same file on Windows (8.3 "
       "short name)"},
      {"win_device.zip", "zip: entry \"public/aux.txt\" names a device on Windows"},
      {"win_bad_utf8.zip", "zip: entry \"caf\\x82.txt\" is marked UTF-8 but its name is not"},
  };
  for (const auto& c : cases) {
    TempDir scratch;
    fs::path dest = scratch.path() / "dest";
    // Has to exist beforehand, since is_empty throws for a missing path.
    fs::create_directory(dest);
    auto result = archive::UnzipWithMetadata(corpus + c.archive, Utf8(dest));
    ASSERT_FALSE(result) << c.archive;
    EXPECT_EQ(result.error().message, c.error) << c.archive;
    // Also shows that no parent folder, such as "conf", was created before the refusal.
    EXPECT_TRUE(fs::is_empty(dest)) << c.archive;
  }
}

// Names without the UTF-8 flag are code page 437: two such names stay two
// files, and the repack gives them back under their stored names.
TEST(ArchiveHostileWindows, CodePage437NamesStayApartAndComeBack) {
  const std::string corpus = NativePath(std::string(TEST_FIXTURES) + "/corpus/");
  TempDir scratch;
  fs::path dest = scratch.path() / "dest";
  fs::create_directory(dest);
  auto map = archive::UnzipWithMetadata(corpus + "cp437_names.zip", Utf8(dest));
  ASSERT_TRUE(map) << map.error().message;
  // In code page 437 the byte 0x82 is e-acute and 0x8A is e-grave; the file names on disk carry
  // the decoded letters.
  EXPECT_EQ(ReadFile(dest / L"caf\u00e9.txt"), "e-acute");
  EXPECT_EQ(ReadFile(dest / L"caf\u00e8.txt"), "e-grave");
  // The map key is the decoded name too, not the stored bytes.
  EXPECT_TRUE(map->contains("caf\u00e9.txt"));
  // Placed beside dest, so the new archive is not among the files being packed.
  const std::string out = Utf8(scratch.path() / "out.zip");
  ASSERT_TRUE(archive::ZipWithMetadata(out, Utf8(dest), *map));
  // The raw bytes are searched because extracting again would decode the names and hide how they
  // were stored. Each accented letter must be back to its single byte.
  std::string bytes = ReadFile(scratch.path() / "out.zip");
  EXPECT_NE(bytes.find("caf\x82.txt"), std::string::npos);
  EXPECT_NE(bytes.find("caf\x8a.txt"), std::string::npos);
}

// A backslash-separated name is keyed by the path it was written to, so the
// repack finds its record: still stored, under its forward-slash name.
TEST(ArchiveHostileWindows, BackslashNamesKeepTheirRecords) {
  const std::string corpus = NativePath(std::string(TEST_FIXTURES) + "/corpus/");
  TempDir scratch;
  fs::path dest = scratch.path() / "dest";
  fs::create_directory(dest);
  auto map = archive::UnzipWithMetadata(corpus + "backslash_folder.zip", Utf8(dest));
  ASSERT_TRUE(map) << map.error().message;
  ASSERT_TRUE(map->contains("dir/stored.txt"));
  EXPECT_EQ(ReadFile(dest / "dir" / "stored.txt"), "kept stored");
  const std::string out = Utf8(scratch.path() / "out.zip");
  ASSERT_TRUE(archive::ZipWithMetadata(out, Utf8(dest), *map));
  // A separate directory, so that nothing from the first extraction can stand in for what the
  // repack holds.
  fs::path again = scratch.path() / "again";
  fs::create_directory(again);
  auto back = archive::UnzipWithMetadata(out, Utf8(again));
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_TRUE(back->contains("dir/stored.txt"));
  EXPECT_EQ(back->at("dir/stored.txt").HeaderCopy->Name, "dir/stored.txt");
  // A file without a record would be deflated, so a stored entry shows that the lookup by path
  // succeeded.
  EXPECT_EQ(back->at("dir/stored.txt").Method, archive::kMethodStore);
  // Equal checksums show that the contents came through both passes unchanged.
  EXPECT_EQ(back->at("dir/stored.txt").HeaderCopy->CRC32, map->at("dir/stored.txt").HeaderCopy->CRC32);
}

TEST(ArchiveHostileWindows, OnlyADiskFileOpensAsAnArchive) {
  TempDir scratch;
  const struct {
    // A std::string, because the directory row builds its texts at run time.
    std::string path;
    std::string error;
  } cases[] = {
      {"NUL", "open('NUL'): is a device"},
      {Utf8(scratch.path()), "open('" + Utf8(scratch.path()) + "'): is a directory"},
  };
  for (const auto& c : cases) {
    auto result = archive::UnzipWithMetadata(c.path, Utf8(scratch.path() / "dest"));
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().message, c.error);
  }
}

TEST(ArchiveHostileWindows, CreateTruncateRefusesASymbolicLink) {
  TempDir scratch;
  fs::path target = scratch.path() / "target.txt";
  fs::path link = scratch.path() / "link.txt";
  // Known contents, which would be lost if the truncation went through the link.
  WriteFile(target, "kept");
  // Unprivileged creation needs developer mode on Windows; Wine reports
  // success without making a link at all.
  CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  DWORD attributes = GetFileAttributesW(link.c_str());
  // GetFileAttributesW describes the link itself, not its target. The invalid value has all bits
  // set, so it must be ruled out first, or a missing link would appear to have the reparse bit.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "symbolic links cannot be made here";
  auto opened = File::CreateTruncate(Utf8(link), 0666);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "open('" + Utf8(link) + "'): is a symbolic link");
  // The refusal has to come before anything is emptied.
  EXPECT_EQ(ReadFile(target), "kept");
}

TEST(ArchiveHostileWindows, CreateTruncateEmptiesAPlainFileAndKeepsItsPermission) {
  TempDir scratch;
  fs::path target = scratch.path() / "target.txt";
  WriteFile(target, "old contents");
  // 0444 lacks the owner-write bit, 0200, which is what makes the existing file read-only below.
  auto plain = File::CreateTruncate(Utf8(target), 0444);
  ASSERT_TRUE(plain) << plain.error().message;
  // Closed first, so the open handle cannot get in the way of reading the file back.
  plain->Close();
  EXPECT_EQ(ReadFile(target), "");
  // Made read-only as a new file without owner-write would be.
  EXPECT_TRUE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);
  // Windows refuses to delete a read-only file, so the attribute is cleared before the directory
  // goes out of use.
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace tarnwick::testing
