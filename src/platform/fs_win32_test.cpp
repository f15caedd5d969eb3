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
  plain->Close();
  EXPECT_EQ(ReadFile(target), "");
  // Made read-only as a new file without owner-write would be.
  EXPECT_TRUE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace tarnwick
