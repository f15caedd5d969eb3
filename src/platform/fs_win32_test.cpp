// Opening a file for writing on Windows, as extraction writes each entry.

#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/u8path.h"
#include "platform/fs.h"
#include "test_util.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(FileWindows, CreateTruncateRefusesASymbolicLink) {
  TempDir scratch;
  fs::path target = scratch.path() / "target.txt";
  fs::path link = scratch.path() / "link.txt";
  WriteFile(target, "kept");
  // Unprivileged creation needs developer mode on Windows; Wine reports
  // success without making a link at all.
  CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "symbolic links cannot be made here";
  auto opened = File::CreateTruncate(Utf8(link), 0666);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "open('" + Utf8(link) + "'): is a symbolic link");
  EXPECT_EQ(ReadFile(target), "kept");
}

TEST(FileWindows, CreateTruncateEmptiesAPlainFileAndKeepsItsPermission) {
  TempDir scratch;
  fs::path target = scratch.path() / "target.txt";
  WriteFile(target, "old contents");
  auto plain = File::CreateTruncate(Utf8(target), 0444);
  ASSERT_TRUE(plain) << plain.error().message;
  ASSERT_TRUE(plain->Close());
  EXPECT_EQ(ReadFile(target), "");
  // Made read-only as a new file without owner-write would be.
  EXPECT_TRUE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A name can open a device; nothing opened for writing takes a byte unless
// it is a disk file.
TEST(FileWindows, EveryWriteOpenRefusesADevice) {
  TempDir scratch;
  const std::vector<std::string> names = {"NUL", "CON", Utf8(scratch.path() / "nul"), Utf8(scratch.path() / "con:")};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto truncated = File::CreateTruncate(name, 0666);
    ASSERT_FALSE(truncated);
    EXPECT_TRUE(truncated.error().message.starts_with("open('" + name + "'): ")) << truncated.error().message;
    auto created = File::CreateNew(name, 0666);
    ASSERT_FALSE(created && *created);
  }
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(FileWindows, CreateNewFindsANameTakenInAnotherCase) {
  TempDir scratch;
  WriteFile(scratch.path() / "Readme.txt", "kept");
  auto again = File::CreateNew(Utf8(scratch.path() / "README.TXT"), 0666);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(*again);
  auto fresh = File::CreateNew(Utf8(scratch.path() / "other.txt"), 0666);
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_EQ(ReadFile(scratch.path() / "Readme.txt"), "kept");
}

}  // namespace
}  // namespace tarnwick
