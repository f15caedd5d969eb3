/*
 * Runs ExtractTargets against a real temporary folder and checks both the error messages and the
 * bytes left on disk. The fixture first finds out whether that folder ignores letter case, and the
 * collision test picks its expectations by the answer. Write goes through Target, which turns a
 * relative name into a full path and sets base_ for the call that follows.
 */
#include "archive/extract_targets.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/u8path.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ReadFile;
using tarnwick::testing::TempDir;
using tarnwick::testing::WriteFile;

// The file system judges, so what is refused depends on the folder: Windows
// (and Wine) ignore letter case, a Linux temporary folder does not.
class ExtractTargetsTest : public ::testing::Test {
 protected:
  ExtractTargetsTest() {
    fs::create_directory(dest_);
    // Written in lower case and looked up in upper case: it is found only where case is ignored.
    // It is removed so that each test starts with an empty destination.
    WriteFile(dest_ / "probe", "");
    ignoresCase_ = fs::exists(dest_ / "PROBE");
    fs::remove(dest_ / "probe");
  }

  std::string Target(const std::string& relative) {
    std::string target = Utf8(dest_) + PathSeparator();
    // Counts the separator too, so base_ points at the first character of the relative part.
    base_ = target.size();
    for (char c : relative) target += c == '/' ? PathSeparator() : c;
    return target;
  }
  Result<void> Write(const std::string& relative, const std::string& bytes, bool again = false) {
    const std::string target = Target(relative);
    auto file = targets_.CreateFile(target, base_, relative, 0644, 0755, again);
    if (!file) return std::unexpected(file.error());
    return file->WriteAll(bytes.data(), bytes.size());
  }

  TempDir scratch_;
  // Built from scratch_, which must stay declared above it, as members are initialised in that
  // order.
  fs::path dest_ = scratch_ / "dest";
  bool ignoresCase_ = false;
  ExtractTargets targets_;
  std::size_t base_ = 0;
};

TEST_F(ExtractTargetsTest, AnotherSpellingOfAMadeNameIsACollisionNamingBoth) {
  ASSERT_TRUE(Write("Readme.txt", "first"));
  ASSERT_TRUE(Write("Conf/a.txt", "a"));
  ASSERT_TRUE(Write("x/\u03ac.txt", "tonos"));
  // The cases cover a file, a folder above the file, a letter outside ASCII, and a file met where
  // a folder is needed.
  struct Case {
    std::string relative;
    std::string error;
  } cases[] = {
      {"README.TXT", "zip: entries \"Readme.txt\" and \"README.TXT\" are the same file on this file system"},
      {"conf/b.txt",
       "zip: entries \"Conf/a.txt\" and \"conf/b.txt\" name \"Conf\" and \"conf\", which are the same on this file "
       "system"},
      {"x/\u0386.txt", "zip: entries \"x/\u03ac.txt\" and \"x/\u0386.txt\" are the same file on this file system"},
      {"readme.txt/y",
       "zip: entries \"Readme.txt\" and \"readme.txt/y\" name \"Readme.txt\" and \"readme.txt\", which are the same "
       "on this file system"},
  };
  // A refused case records no folder, so it does not affect the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    auto written = Write(c.relative, "second");
    if (ignoresCase_) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message, c.error);
    } else {
      // Where case matters these are separate names, and readme.txt becomes a folder beside the
      // file Readme.txt.
      EXPECT_TRUE(written) << written.error().message;
    }
  }
  // Nothing went into what was there.
  EXPECT_EQ(ReadFile(dest_ / "Readme.txt"), "first");
  EXPECT_EQ(ReadFile(dest_ / "Conf" / "a.txt"), "a");
  EXPECT_EQ(ReadFile(dest_ / "x" / U8Path("\u03ac.txt")), "tonos");
}

TEST_F(ExtractTargetsTest, TheSameNameAgainReplacesAndFoldersAreShared) {
  ASSERT_TRUE(Write("d/e.txt", "one"));
  // Target runs in its own statement because it sets base_, which the next call passes by value.
  const std::string folder = Target("d");
  ASSERT_TRUE(targets_.MakeFolders(folder, base_, "d/", 0755, true));
  ASSERT_TRUE(Write("d/f.txt", "two"));
  // Without again, CreateFile would find the name taken and report a collision.
  ASSERT_TRUE(Write("d/e.txt", "three", true));
  EXPECT_EQ(ReadFile(dest_ / "d" / "e.txt"), "three");
  EXPECT_EQ(ReadFile(dest_ / "d" / "f.txt"), "two");
}

TEST_F(ExtractTargetsTest, WhatWasThereBeforeIsNeverWrittenInto) {
  // Written directly, without targets_, so it stands for a file older than the extraction.
  WriteFile(dest_ / "old.txt", "old");
  auto written = Write("old.txt", "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(
      written.error().message,
      "zip: entry \"old.txt\" names \"old.txt\", which something that was there before takes on this file system");
  EXPECT_EQ(ReadFile(dest_ / "old.txt"), "old");
  // A file where a folder must go fails with the system's own words.
  ASSERT_TRUE(Write("f", "file"));
  // The file f is not in folders_, so Walk tries to make a folder there, and Collision finds that
  // exact spelling and returns the error of MakeDirectories.
  auto below = Write("f/g", "x");
  ASSERT_FALSE(below);
  // Only the start is compared, as the rest is the system's own wording.
  EXPECT_TRUE(below.error().message.starts_with("mkdir('" + Utf8(dest_ / "f") + "'): ")) << below.error().message;
}

}  // namespace
}  // namespace tarnwick::archive
