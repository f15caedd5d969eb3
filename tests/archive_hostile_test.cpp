// Extracts the fuzz target's seed corpus (hostile and unusual archives made by
// fuzz/make_archive_corpus.py): each is refused with its error or extracted as
// expected, and nothing is ever written outside the destination. One table
// serves both hosts; where they differ (Windows separates path elements with
// backslashes too, merges some names and has devices) a case says where it
// holds.

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/records/zip_records.h"
#include "archive_tools.h"
#include "core/u8path.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::FindTool;
using tarnwick::testing::NativePath;
using tarnwick::testing::ReadFile;
using tarnwick::testing::RunProcess;
using tarnwick::testing::TempDir;

enum class Host { Both, Posix, Windows };
#if defined(_WIN32)
constexpr Host kThisHost = Host::Windows;
#else
constexpr Host kThisHost = Host::Posix;
#endif
constexpr bool HoldsHere(Host host) { return host == Host::Both || host == kThisHost; }

class ArchiveHostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#if defined(TEST_FIXTURES)
    // Wine has no python: the build made the corpus.
    corpus_ = new fs::path(U8Path(NativePath(std::string(TEST_FIXTURES) + "/corpus")));
#else
    made_ = new TempDir();
    corpus_ = new fs::path(made_->path());
    auto r = RunProcess(FindTool("python3"),
                        {std::string(TARNWICK_SOURCE_DIR) + "/fuzz/make_archive_corpus.py", made_->path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
#endif
  }
  static void TearDownTestSuite() {
    delete corpus_;
    delete made_;
  }

  static std::string Archive(const std::string& name) { return Utf8(*corpus_ / name); }

  // Extracts into scratch/dest and checks that scratch holds nothing else.
  Result<Extraction> Extract(const std::string& name) {
    auto result = UnzipWithMetadata(Archive(name), Utf8(dest_));
    for (const auto& e : fs::recursive_directory_iterator(scratch_.path())) {
      const fs::path rel = fs::relative(e.path(), dest_);
      EXPECT_TRUE(rel.begin() == rel.end() || *rel.begin() != "..") << name << " wrote " << Utf8(e.path());
    }
    return result;
  }

  void FreshDestination() {
    fs::remove_all(dest_);
    fs::create_directory(dest_);
  }

  static fs::path* corpus_;
  static TempDir* made_;
  TempDir scratch_;
  fs::path dest_ = scratch_ / "dest";
};

fs::path* ArchiveHostile::corpus_ = nullptr;
TempDir* ArchiveHostile::made_ = nullptr;

TEST_F(ArchiveHostile, RefusedWithTheirErrors) {
  struct Case {
    const char* archive;
    const char* error;
    Host host;
    // An entry written before the failure, which stays; "": nothing is
    // written at all; nullptr: not looked at.
    const char* leftOnDisk;
  };
  const Case cases[] = {
      {"traversal.zip", "permission denied", Host::Both, "ok.txt"},
      {"traversal_deep.zip", "permission denied", Host::Both, "ok.txt"},
      {"empty_name.zip", "permission denied", Host::Both, "ok.txt"},
      {"self_cancel.zip", "permission denied", Host::Both, "ok.txt"},
      {"dot.zip", "permission denied", Host::Both, "ok.txt"},
      {"backslash_name.zip", "permission denied", Host::Windows, nullptr},  // "..\" climbs here
      {"bad_crc.zip", "zip: checksum error", Host::Both, "bad.txt"},
      {"short_usize.zip", "zip: not a valid zip file", Host::Both, "ok.txt"},
      {"long_usize.zip", "zip: not a valid zip file", Host::Both, "ok.txt"},
      {"csize_past_end.zip", "zip: not a valid zip file", Host::Both, "ok.txt"},
      {"method_12.zip", "zip: unsupported compression algorithm", Host::Both, "bz.txt"},
      {"bad_deflate.zip", "zip: not a valid zip file", Host::Both, "ok.txt"},
      {"bad_local_offset.zip", "zip: not a valid zip file", Host::Both, "ok.txt"},
      {"bomb.zip", "zip: not a valid zip file", Host::Both, nullptr},
      {"truncated.zip", "zip: not a valid zip file", Host::Both, nullptr},
      {"no_end.zip", "zip: not a valid zip file", Host::Both, nullptr},
      {"wrong_count.zip", "zip: not a valid zip file", Host::Both, nullptr},
      // Found before anything is written, so no entry's bytes go to
      // another's file or to a device.
      {"overlap_repeated.zip", "zip: entries \"big.txt\" and \"copy0.txt\" overlap", Host::Both, ""},
      {"overlap_nested.zip", "zip: entries \"outer.txt\" and \"inner.txt\" overlap", Host::Both, ""},
      {"overlap_directory.zip", "zip: entry \"long.txt\" overlaps the central directory", Host::Both, ""},
      {"nul_name.zip", "zip: entry \"a/..\\x00/../../escape.txt\" has a NUL byte in its name", Host::Both, ""},
      {"win_trailing_dot.zip",
       "zip: entries \"conf/app.properties\" and \"conf/app.properties.\" are the same file on Windows", Host::Windows,
       ""},
      {"win_case.zip", "zip: entries \"README.txt\" and \"README.TXT\" are the same file on Windows", Host::Windows,
       ""},
      {"win_trailing_space.zip", "zip: entries \"README.txt\" and \"README.txt \" are the same file on Windows",
       Host::Windows, ""},
      {"win_device.zip", "zip: entry \"public/aux.txt\" names a device on Windows", Host::Windows, ""},
      {"win_bad_utf8.zip", "zip: entry \"caf\\x82.txt\" is marked UTF-8 but its name is not", Host::Windows, ""},
  };
  for (const Case& c : cases) {
    if (!HoldsHere(c.host)) continue;
    SCOPED_TRACE(c.archive);
    FreshDestination();
    auto result = Extract(c.archive);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
    if (c.leftOnDisk) {
      EXPECT_TRUE(*c.leftOnDisk ? fs::exists(dest_ / c.leftOnDisk) : fs::is_empty(dest_));
    }
  }
  // The file of a bad CRC keeps the bytes read; a bomb never grows past its
  // declared size.
  fs::remove_all(dest_);
  ASSERT_FALSE(Extract("bad_crc.zip"));
  EXPECT_EQ(ReadFile(dest_ / "bad.txt"), "hello world\n");
  fs::remove_all(dest_);
  ASSERT_FALSE(Extract("bomb.zip"));
  EXPECT_LE(fs::file_size(dest_ / "bomb.txt"), 1024u);
}

// Which short name Windows gives a long one only the file system knows
// (Wine's differ from NTFS's): when it resolves the short-name entry to the
// long one's file, the run is refused naming both before a byte goes into
// that file; when it does not, each entry keeps its own bytes.
TEST_F(ArchiveHostile, ShortNamesAreJudgedByTheFileSystem) {
  fs::create_directory(dest_);
  auto result = Extract("win_short_name.zip");
  if (!result) {
    EXPECT_EQ(kThisHost, Host::Windows);
    EXPECT_EQ(result.error().message,
              "zip: entries \"conf/application.properties\" and \"conf/APPL~N2V.PRO\" are the same file on this file "
              "system");
  } else {
    EXPECT_EQ(ReadFile(dest_ / "conf" / "APPL~N2V.PRO"), "b");
  }
  EXPECT_EQ(ReadFile(dest_ / "conf" / "application.properties"), "a");
}

TEST_F(ArchiveHostile, TheLongestNameFailsWithoutCreatingAnything) {
  fs::create_directory(dest_);
  auto result = Extract("long_name.zip");
  ASSERT_FALSE(result.has_value());
  const std::string& message = result.error().message;
  EXPECT_TRUE(message.starts_with("mkdir('" + Utf8(dest_ / "a" / "a") + Utf8(fs::path("/").make_preferred())))
      << message;
  if (kThisHost == Host::Posix) {
    EXPECT_TRUE(message.ends_with("'): File name too long")) << message;
  }
  EXPECT_TRUE(fs::is_empty(dest_));
}

TEST_F(ArchiveHostile, EmptyDeflatedDataIsAnEmptyFileAndRepacksDeflated) {
  auto map = Extract("empty_deflate.zip");
  ASSERT_TRUE(map) << map.error().message;
  EXPECT_EQ(ReadFile(dest_ / "empty.txt"), "");
  EXPECT_EQ(map->Entries.at("empty.txt").Method, kMethodDeflate);
  EXPECT_EQ(ReadFile(dest_ / "ok.txt"), "fine\n");

  const std::string repacked = Utf8(scratch_ / "repacked.zip");
  auto packed = ZipWithMetadata(repacked, Utf8(dest_), *map);
  ASSERT_TRUE(packed) << packed.error().message;
  auto again = UnzipWithMetadata(repacked, Utf8(scratch_ / "again"));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->Entries.at("empty.txt").Method, kMethodDeflate);
  EXPECT_EQ(ReadFile(scratch_ / "again" / "empty.txt"), "");
}

// A directory that claims a data descriptor the local header does not, with
// junk where it would be: the repack copies the entry without the junk, and
// its directory then says what follows the data as the local header does,
// so the new archive reads back instead of "overlapping" the next entry.
TEST_F(ArchiveHostile, ADescriptorOnlyTheDirectoryClaimsIsDroppedWithTheJunk) {
  auto map = Extract("descriptor_claimed.zip");
  ASSERT_TRUE(map) << map.error().message;
  const std::string repacked = Utf8(scratch_ / "repacked.zip");
  auto packed = ZipWithMetadata(repacked, Utf8(dest_), *map);
  ASSERT_TRUE(packed) << packed.error().message;
  auto again = UnzipWithMetadata(repacked, Utf8(scratch_ / "again"));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(ReadFile(scratch_ / "again" / "first.txt"), "first\n");
  EXPECT_EQ(ReadFile(scratch_ / "again" / "ok.txt"), "fine\n");
  EXPECT_EQ(again->Entries.at("first.txt").HeaderCopy->Flags & kFlagDataDescriptor, 0);
}

// The repack finds the record of a file by the path it was written to, and
// gives the entry its clean, forward-slash name.
TEST_F(ArchiveHostile, NamesThatCleanUpKeepTheirRecords) {
  struct Case {
    const char* archive;
    Host host;
    const char* key;  // the path written, relative to the destination
    const char* contents;
  } cases[] = {
      {"leading_slash.zip", Host::Both, "abs/inside.txt", "in\n"},
      {"backslash_folder.zip", Host::Windows, "dir/stored.txt", "kept stored"},
  };
  for (const Case& c : cases) {
    if (!HoldsHere(c.host)) continue;
    SCOPED_TRACE(c.archive);
    FreshDestination();
    auto map = Extract(c.archive);
    ASSERT_TRUE(map) << map.error().message;
    ASSERT_TRUE(map->Entries.contains(c.key));
    EXPECT_EQ(ReadFile(dest_ / U8Path(c.key)), c.contents);
    TempDir elsewhere;
    const std::string out = Utf8(elsewhere / "out.zip");
    ASSERT_TRUE(ZipWithMetadata(out, Utf8(dest_), *map));
    auto back = UnzipWithMetadata(out, Utf8(elsewhere / "back"));
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_TRUE(back->Entries.contains(c.key));
    EXPECT_EQ(back->Entries.at(c.key).HeaderCopy->Name, c.key);
    EXPECT_EQ(back->Entries.at(c.key).Method, map->Entries.at(c.key).Method);
    EXPECT_EQ(back->Entries.at(c.key).HeaderCopy->CRC32, map->Entries.at(c.key).HeaderCopy->CRC32);
  }
}

TEST_F(ArchiveHostile, UnusualButValidArchivesExtract) {
  // "./" names the destination itself: passed over, not refused.
  auto dotSlash = Extract("dot_slash.zip");
  ASSERT_TRUE(dotSlash) << dotSlash.error().message;
  EXPECT_EQ(ReadFile(dest_ / "ok.txt"), "fine\n");
  EXPECT_EQ(dotSlash->Entries.size(), 1u);

  if (HoldsHere(Host::Posix)) {
    // Only a name element here, not a way up.
    auto backslash = Extract("backslash_name.zip");
    ASSERT_TRUE(backslash) << backslash.error().message;
    EXPECT_EQ(ReadFile(dest_ / "..\\not-up.txt"), "in\n");
  }

  for (const char* prefixed : {"prefixed.zip", "prefixed_adjusted.zip"}) {
    fs::remove_all(dest_);
    auto r = Extract(prefixed);
    ASSERT_TRUE(r) << prefixed << ": " << r.error().message;
    EXPECT_EQ(ReadFile(dest_ / "ok.txt"), "fine\n");
  }

  auto time = Extract("ext_time.zip");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->Entries.at("t.txt").Modified, 1700000000);

  auto dup = Extract("duplicates.zip");
  ASSERT_TRUE(dup);
  EXPECT_EQ(ReadFile(dest_ / "d.txt"), "second");
  EXPECT_EQ(dup->Entries.at("d.txt").Method, kMethodStore);

  auto link = Extract("symlink.zip");
  ASSERT_TRUE(link);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_ / "link")));
  EXPECT_EQ(ReadFile(dest_ / "link"), "target/file");
  EXPECT_EQ(link->Entries.at("link").Mode, kModeSymlink | 0777);

  FreshDestination();
  auto empty = Extract("empty.zip");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Entries.empty());
  EXPECT_TRUE(fs::is_empty(dest_));
}

TEST_F(ArchiveHostile, DiskModesDropSpecialBitsButRecordsKeepThem) {
  auto r = Extract("special_bits.zip");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Entries.at("suid").Mode, kModeRegular | kModeSetUid | 0755);
  EXPECT_EQ(r->Entries.at("sticky/").Mode, kModeDir | kModeSticky | 0777);  // directories are recorded too
  EXPECT_EQ(r->Entries.at("noperm").Mode, kModeRegular);
  if (kThisHost != Host::Posix) return;  // Windows files have no such modes
  using fs::perms;
  const perms special = perms::set_uid | perms::set_gid | perms::sticky_bit;
  EXPECT_EQ(fs::status(dest_ / "suid").permissions() & special, perms::none);
  EXPECT_EQ(fs::status(dest_ / "sticky").permissions() & (special | perms::owner_all), perms::owner_all);
  EXPECT_EQ(fs::status(dest_ / "noperm").permissions() & perms::owner_read, perms::owner_read);
}

// Names without the UTF-8 flag are code page 437: two such names stay two
// files, and the repack gives them back under their stored names.
TEST_F(ArchiveHostile, CodePage437NamesStayApartAndComeBack) {
  auto map = Extract("cp437_names.zip");
  ASSERT_TRUE(map) << map.error().message;
  EXPECT_EQ(map->Entries.size(), 2u);
  // Windows files are named in UTF-16, so the names are decoded there; a
  // POSIX file takes the stored bytes as they are.
  const bool decoded = kThisHost == Host::Windows;
  const std::string acute = decoded ? "caf\u00e9.txt" : "caf\x82.txt";
  const std::string grave = decoded ? "caf\u00e8.txt" : "caf\x8a.txt";
  EXPECT_EQ(ReadFile(dest_ / U8Path(acute)), "e-acute");
  EXPECT_EQ(ReadFile(dest_ / U8Path(grave)), "e-grave");
  EXPECT_TRUE(map->Entries.contains(acute));
  EXPECT_TRUE(map->Entries.contains(grave));
  const std::string out = Utf8(scratch_ / "out.zip");
  ASSERT_TRUE(ZipWithMetadata(out, Utf8(dest_), *map));
  const std::string bytes = ReadFile(scratch_ / "out.zip");
  EXPECT_NE(bytes.find("caf\x82.txt"), std::string::npos);
  EXPECT_NE(bytes.find("caf\x8a.txt"), std::string::npos);
}

TEST_F(ArchiveHostile, OnlyADiskFileOpensAsAnArchive) {
  struct Case {
    std::string path;
    Host host;
    std::string error;
  } cases[] = {
      {"NUL", Host::Windows, "open('NUL'): is a device"},
      {Utf8(scratch_.path()), Host::Both, "open('" + Utf8(scratch_.path()) + "'): is a directory"},
  };
  for (const Case& c : cases) {
    if (!HoldsHere(c.host)) continue;
    auto result = UnzipWithMetadata(c.path, Utf8(dest_));
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().message, c.error);
  }
}

}  // namespace
}  // namespace tarnwick::archive
