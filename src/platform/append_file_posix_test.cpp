// The log file on POSIX: created with mode 0600, appended to, and a FIFO
// without a reader does not hold the open.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/append_file.h"
#include "test_util.h"

namespace tarnwick {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(AppendFilePosix, ANewFileIsTheOwnersAloneAndAnOldOneKeepsItsMode) {
  TempDir dir;
  const std::string fresh = (dir / "fresh.log").string();
  {
    Result<std::unique_ptr<AppendFile>> file = OpenAppendFile(fresh);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE((*file)->Append("one\n"));
    ASSERT_TRUE((*file)->Append("two\n"));
  }
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(fresh), "one\ntwo\n");

  const std::string shared = (dir / "shared.log").string();
  WriteFile(shared, "before\n");
  ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
  {
    Result<std::unique_ptr<AppendFile>> file = OpenAppendFile(shared);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE((*file)->Append("after\n"));
  }
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(shared), "before\nafter\n");
}

TEST(AppendFilePosix, WhatCannotBeAppendedToIsRefusedWithTheSystemsText) {
  TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.path().string(), "open('" + dir.path().string() + "'): Is a directory"},
      {(dir / "missing" / "x.log").string(),
       "open('" + (dir / "missing" / "x.log").string() + "'): No such file or directory"},
      // Without a reader the open fails at once instead of waiting for one.
      {fifo, "open('" + fifo + "'): No such device or address"},
  };
  for (const Case& c : cases) {
    Result<std::unique_ptr<AppendFile>> file = OpenAppendFile(c.path);
    ASSERT_FALSE(file) << c.path;
    EXPECT_EQ(file.error().message, c.message);
  }
}

}  // namespace
}  // namespace tarnwick
