#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "test_util.h"

namespace tarnwick {
namespace {

using testing::ScopedEnvironment;
using testing::ScopedZone;
using testing::TempDir;

TEST(FsPosix, LocalWallClockReadingsAndBack) {
  const struct {
    const char* tz;
    std::int64_t offset;
  } zones[] = {{"UTC", 0}, {"Asia/Tokyo", 9 * 3600}, {"<-05>5", -5 * 3600}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.tz);
    ScopedZone zone(z.tz);
    for (std::int64_t instant : {std::int64_t{1700000000}, std::int64_t{315532800}, std::int64_t{-144676800}}) {
      EXPECT_EQ(UnixFromLocalWallClock(instant + z.offset), instant);
      EXPECT_EQ(LocalUtcOffset(instant), z.offset);
    }
  }
}

TEST(FsPosix, AnInPlaceChangeShowsInTheIdentityEvenWithItsTimePutBack) {
  TempDir dir;
  const std::string path = (dir / "a.zip").string();
  testing::WriteFile(path, "original");
  auto before = File::OpenRead(path);
  ASSERT_TRUE(before);
  auto first = before->Identity();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 8u);

  struct timespec times[2] = {{0, UTIME_OMIT}, {first->mtimeSeconds, static_cast<long>(first->mtimeNanos)}};
  // The change time has to move past the recorded one; on a file system
  // with whole seconds that takes until the next second.
  for (int i = 0; i < 300; ++i) {
    auto writer = File::CreateTruncate(path, 0644);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->WriteAll("changed!", 8));
    ASSERT_TRUE(writer->Close());
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto now = before->Identity();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->mtimeSeconds, first->mtimeSeconds);
    EXPECT_EQ(now->size, first->size);
    if (*now != *first) return;
    struct timespec pause {
      0, 10'000'000
    };
    ::nanosleep(&pause, nullptr);
  }
  FAIL() << "the change time never moved";
}

TEST(FsPosix, AnOpenFileIsDated) {
  TempDir dir;
  const std::string path = (dir / "f").string();
  auto file = File::CreateTruncate(path, 0644);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->WriteAll("x", 1));
  ASSERT_TRUE(file->SetModifiedTime(-144676800, 500));
  ASSERT_TRUE(file->Close());
  auto info = LinkStat(path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mtimeSeconds, -144676800);
  EXPECT_EQ(info->mtimeNanos, 500u);
}

// The descriptor that the process holds open on the path, -1 if none.
int DescriptorOpenOn(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& link : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code readEc;
    if (fs::read_symlink(link.path(), readEc) == fs::path(path)) return std::stoi(link.path().filename().string());
  }
  return -1;
}

// A file system may report a lost write only when the file is closed; the
// close's failure reaches the caller. A descriptor closed behind the file's
// back stands in for such a file system: its close fails as theirs does.
TEST(FsPosix, AFailedCloseIsReported) {
  TempDir dir;
  const std::string path = (dir / "f").string();
  auto file = File::CreateTruncate(path, 0644);
  ASSERT_TRUE(file);
  const int fd = DescriptorOpenOn(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::close(fd), 0);
  auto closed = file->Close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "close('" + path + "'): Bad file descriptor");
  // Closed once: a second call has nothing left to close.
  EXPECT_TRUE(file->Close());
}

}  // namespace
}  // namespace tarnwick
