#include "archive/write_behind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tarnwick::archive {
namespace {

class WriteBehindTest : public testing::TestWithParam<bool> {};

TEST_P(WriteBehindTest, RunsJobsInOrderAndStopsAtTheFirstFailure) {
  std::vector<int> ran;
  WriteBehind writer(GetParam());
  for (int i = 0; i < 100; ++i) {
    auto posted = writer.Post([&ran, i]() -> Result<void> {
      ran.push_back(i);
      if (i == 40) return Fail("disk full at 40");
      if (i == 60) return Fail("never reached");
      return {};
    });
    // Posting stops with the failure once it has happened (at once where
    // the job runs in Post), never earlier.
    if (!posted) {
      EXPECT_GE(i, 40);
      EXPECT_EQ(posted.error().message, "disk full at 40");
    }
  }
  auto drained = writer.Drain();
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error().message, "disk full at 40");
  ASSERT_EQ(ran.size(), 41u);
  for (int i = 0; i <= 40; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST_P(WriteBehindTest, QueuedJobsRunBeforeItStops) {
  std::atomic<int> done = 0;
  {
    WriteBehind writer(GetParam());
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(writer.Post([&done]() -> Result<void> {
        ++done;
        return {};
      }));
  }
  EXPECT_EQ(done, 50);
}

// On a thread of its own, and in the caller's where there is one processor.
INSTANTIATE_TEST_SUITE_P(Threaded, WriteBehindTest, testing::Bool());

}  // namespace
}  // namespace tarnwick::archive
