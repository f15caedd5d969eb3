// The hostile archives of the fuzz corpus on Windows, where a backslash in an
// entry name separates path elements too: each is refused with its error and
// nothing lands outside the destination.

#include <filesystem>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "core/u8path.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

TEST(ArchiveHostileWindows, RefusedWithNothingOutside) {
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
  };
  for (const auto& c : cases) {
    TempDir scratch;
    fs::path dest = scratch.path() / "dest";
    auto result = archive::UnzipWithMetadata(corpus + c.archive, Utf8(dest));
    ASSERT_FALSE(result) << c.archive;
    EXPECT_EQ(result.error().message, c.error) << c.archive;
    for (const auto& e : fs::recursive_directory_iterator(scratch.path())) {
      auto rel = fs::relative(e.path(), dest);
      EXPECT_NE(rel.begin()->wstring(), L"..") << c.archive << " wrote " << e.path().string();
    }
  }
}

TEST(ArchiveHostileWindows, LeadingSlashStaysInside) {
  TempDir scratch;
  auto result = archive::UnzipWithMetadata(NativePath(std::string(TEST_FIXTURES) + "/corpus/leading_slash.zip"),
                                           Utf8(scratch.path()));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(fs::exists(scratch.path() / "abs" / "inside.txt"));
}

}  // namespace
}  // namespace tarnwick::testing
