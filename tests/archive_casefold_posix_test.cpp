// Extraction into a folder that ignores letter case (ext4's casefold, as a
// Linux share for Windows clients has it): the file system judges names, so
// two entries that it takes as one are refused naming both, before the
// second writes into the first. Needs root to loop-mount an image (CI runs
// as root); skipped with the reason otherwise.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive_tools.h"
#include "core/u8path.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::FindTool;
using tarnwick::testing::ReadFile;
using tarnwick::testing::RunProcess;
using tarnwick::testing::TempDir;

// Writes a stored entry per name, each holding its own name.
constexpr const char* kWriteArchive = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as zf:
    for name in sys.argv[2:]:
        zf.writestr(name, 'entry ' + name)
)";

std::string Tool(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
    if (fs::exists(std::string(dir) + name)) return std::string(dir) + name;
  return FindTool(name);
}

class ArchiveCasefold : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "loop-mounting an ext4 image needs root";
    const fs::path image = scratch_ / "casefold.img";
    { std::ofstream(image).close(); }
    fs::resize_file(image, 16 << 20);
    auto made = RunProcess(Tool("mkfs.ext4"), {"-q", "-O", "casefold", "-F", image.string()});
    if (made.status != 0) GTEST_SKIP() << "mkfs.ext4 -O casefold failed: " << made.err;
    fs::create_directory(mount_);
    auto mounted = RunProcess(Tool("mount"), {"-o", "loop", image.string(), mount_.string()});
    if (mounted.status != 0)
      GTEST_SKIP() << "the casefold image does not mount here (a kernel built without CONFIG_UNICODE refuses it): "
                   << mounted.err;
    mounted_ = true;
    fs::create_directory(dest_);
    auto folded = RunProcess(Tool("chattr"), {"+F", dest_.string()});
    ASSERT_EQ(folded.status, 0) << folded.err;
  }
  void TearDown() override {
    if (mounted_) RunProcess(Tool("umount"), {mount_.string()});
  }

  Result<Extraction> Extract(const std::vector<std::string>& names) {
    const std::string zip = (scratch_ / "names.zip").string();
    std::vector<std::string> args{"-c", kWriteArchive, zip};
    args.insert(args.end(), names.begin(), names.end());
    auto written = RunProcess(FindTool("python3"), args);
    EXPECT_EQ(written.status, 0) << written.err;
    for (const auto& e : fs::directory_iterator(dest_)) fs::remove_all(e.path());
    return UnzipWithMetadata(zip, dest_.string());
  }

  TempDir scratch_;
  fs::path mount_ = scratch_ / "mnt";
  fs::path dest_ = mount_ / "dest";
  bool mounted_ = false;
};

TEST_F(ArchiveCasefold, TwoSpellingsOfOneNameAreRefusedNamingBoth) {
  struct Case {
    std::vector<std::string> names;
    std::string error;
    std::string kept;  // the first entry's file, which keeps its own bytes
  };
  const Case cases[] = {
      {{"README.txt", "readme.TXT"},
       "zip: entries \"README.txt\" and \"readme.TXT\" are the same file on this file system",
       "README.txt"},
      {{"top/\u03ac.txt", "top/\u0386.txt"},
       "zip: entries \"top/\u03ac.txt\" and \"top/\u0386.txt\" are the same file on this file system",
       "top/\u03ac.txt"},
      {{"Conf/a.txt", "conf/b.txt"},
       "zip: entries \"Conf/a.txt\" and \"conf/b.txt\" name \"Conf\" and \"conf\", which are the same on this file "
       "system",
       "Conf/a.txt"},
      {{"x/Data", "x/DATA/y"},
       "zip: entries \"x/Data\" and \"x/DATA/y\" name \"x/Data\" and \"x/DATA\", which are the same on this file "
       "system",
       "x/Data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    auto result = Extract(c.names);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(ReadFile(dest_ / U8Path(c.kept)), "entry " + c.kept);
  }
}

TEST_F(ArchiveCasefold, TheSameNameTwiceIsStillWrittenTwice) {
  auto result = Extract({"d.txt", "sub/e.txt", "d.txt"});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(ReadFile(dest_ / "d.txt"), "entry d.txt");
  EXPECT_EQ(ReadFile(dest_ / "sub" / "e.txt"), "entry sub/e.txt");
  EXPECT_EQ(result->Entries.size(), 2u);
}

}  // namespace
}  // namespace tarnwick::archive
