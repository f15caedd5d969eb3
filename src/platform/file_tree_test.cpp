/*
 * Exercises the walk, the removal and the path joining on real files in a temporary directory.
 * Trees are built through JoinPath, so the walking tests depend on it as well. Expected relative
 * paths use forward slashes on every platform, while full paths are compared through JoinPath.
 */
#include "platform/file_tree.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "core/u8path.h"
#include "platform/file_time.h"
#include "test_util.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

TEST(FileTree, WalksDepthFirstInByteOrderAndRemovesReadOnlyFiles) {
  TempDir dir;
  const std::string root = Utf8(dir / "root");
  for (const char* file : {"b", "a/y", "a/x/1", "C"}) WriteFile(U8Path(JoinPath(root, file)), file);
  // Windows refuses to delete a read-only file as it is.
  fs::permissions(U8Path(JoinPath(root, "a/y")), fs::perms::owner_write, fs::perm_options::remove);

  auto entries = WalkTree(root);
  ASSERT_TRUE(entries) << entries.error().message;
  std::vector<std::string> names;
  for (const TreeEntry& e : *entries) names.push_back(e.relative);
  // Byte order puts "C" (0x43) ahead of "a" (0x61), and a directory's whole subtree comes before
  // its next sibling, so "a/x/1" precedes "a/y".
  EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "a/x", "a/x/1", "a/y", "b"}));

  // A name left out takes everything below it along, unlisted.
  std::vector<std::string> asked;
  auto kept = WalkTree(root, [&](std::string_view name) {
    asked.emplace_back(name);
    return name != "x";
  });
  ASSERT_TRUE(kept) << kept.error().message;
  names.clear();
  for (const TreeEntry& e : *kept) names.push_back(e.relative);
  EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "a/y", "b"}));
  // The filter is asked in listing order, before the names are sorted, and that order is
  // unspecified.
  std::ranges::sort(asked);
  // "1" is absent because "x" was rejected and so never listed.
  EXPECT_EQ(asked, (std::vector<std::string>{"C", "a", "b", "x", "y"}));

  ASSERT_TRUE(SetModifiedTime(JoinPath(root, "b"), 1700000000, 0));
  auto info = LinkStat(JoinPath(root, "b"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mtimeSeconds, 1700000000);

  // "a/y" is still read-only at this point, so this also covers the step that restores the write
  // permission.
  ASSERT_TRUE(RemoveTree(root));
  EXPECT_FALSE(fs::exists(U8Path(root)));
}

// The visitor sees each path as the walk reached it, and its first failure
// ends the walk: nothing after it is visited.
TEST(FileTree, AVisitorsFailureEndsTheWalk) {
  TempDir dir;
  const std::string root = Utf8(dir / "root");
  for (const char* file : {"a/1", "b", "c"}) WriteFile(U8Path(JoinPath(root, file)), file);
  std::vector<std::string> visited;
  auto walked = VisitTree(root, [&](const std::string& path, const std::string& relative, const FileInfo&) {
    EXPECT_EQ(path, JoinPath(root, relative));
    visited.push_back(relative);
    // Failing at "b" comes after "a" has been fully walked and before "c", so the list below shows
    // both that earlier entries were delivered and that "c" was not.
    return relative == "b" ? Result<void>(Fail("stop at b")) : Result<void>{};
  });
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().message, "stop at b");
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "a/1", "b"}));
}

TEST(FileTree, JoinsWithThePlatformSeparator) {
  const std::string sep(1, PathSeparator());
  EXPECT_EQ(JoinPath("theme", "public/css/a.css"), "theme" + sep + "public" + sep + "css" + sep + "a.css");
  EXPECT_EQ(JoinPath("theme/", "public"), "theme" + sep + "public");
  // The root's only character is kept and already separates, so no second separator is added.
  EXPECT_EQ(JoinPath("/", "public"), "/public");
}

}  // namespace
}  // namespace tarnwick
