#include "commands/theme_tree.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_console.h"
#include "test_util.h"

namespace tarnwick::commands {
namespace {

using testing::CaptureConsole;
using ::testing::EndsWith;
using ::testing::StartsWith;
using testing::TempDir;

// A directory that cannot be removed is a failure line on standard error,
// and the ones after it are removed all the same. A name longer than any
// file system takes stands for it: removal fails on it even for root.
TEST(ThemeTree, ADirectoryThatCannotBeRemovedIsAFailureLine) {
  TempDir dir;
  const std::string first = (dir / "first").string();
  const std::string unremovable = (dir / std::string(300, 'x')).string();
  const std::string last = (dir / "last").string();
  testing::WriteFile(dir / "first" / "file", "a");
  testing::WriteFile(dir / "last" / "file", "b");
  const std::string dirs[] = {first, unremovable, last};

  CaptureConsole console;
  RemoveReporting(dirs, "working directory", console);
  EXPECT_EQ(console.out, "");
  // The name itself is shortened in the message, as outside text always is.
  EXPECT_THAT(console.err, StartsWith("✖ The working directory could not be removed: remove('" + dir.path().string()));
  EXPECT_THAT(console.err, EndsWith("'): File name too long\n"));
  EXPECT_EQ(std::ranges::count(console.err, '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(last));
}

}  // namespace
}  // namespace tarnwick::commands
