#include "archive/deflate/chunk_compressor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/deflate/crc32.h"

namespace tarnwick::archive {
namespace {

std::unique_ptr<ChunkCompressor::Job> WholeJob(const std::string& text) {
  auto job = std::make_unique<ChunkCompressor::Job>();
  job->input.assign(text.begin(), text.end());
  job->last = true;
  job->whole = true;
  return job;
}

std::uint32_t CrcOf(const std::string& text) { return Crc32Update(0, text.data(), text.size()); }

// One set of workers serves the entries of a whole archive in turn: after a
// user fails midway and its jobs are dropped, the next user gets its own
// results, in its own order, and none of the dropped ones.
TEST(ChunkCompressor, DroppedJobsNeverReachTheNextUser) {
  ChunkCompressor workers;
  const ChunkCompressor::Limits limits{3, 1 << 20};
  int emitted = 0;
  auto failing = [&](const ChunkCompressor::Job&) -> Result<void> {
    ++emitted;
    return Fail("disk full");
  };
  Result<void> r;
  for (int i = 0; i < 6 && r; ++i) r = workers.Submit(WholeJob("dropped " + std::to_string(i)), limits, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "disk full");
  EXPECT_EQ(emitted, 1);
  workers.Discard();
  EXPECT_TRUE(workers.empty());

  std::vector<std::uint32_t> crcs;
  auto keep = [&](const ChunkCompressor::Job& job) -> Result<void> {
    crcs.push_back(job.crc);
    EXPECT_EQ(job.size, job.crc == CrcOf("first") ? 5u : 6u);
    EXPECT_TRUE(job.input.empty()) << "only the output waits to be emitted";
    return {};
  };
  ASSERT_TRUE(workers.Submit(WholeJob("first"), limits, keep));
  ASSERT_TRUE(workers.Submit(WholeJob("second"), limits, keep));
  ASSERT_TRUE(workers.Drain(keep));
  EXPECT_EQ(crcs, (std::vector<std::uint32_t>{CrcOf("first"), CrcOf("second")}));
}

}  // namespace
}  // namespace tarnwick::archive
