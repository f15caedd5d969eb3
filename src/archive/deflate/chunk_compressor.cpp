#include "archive/deflate/chunk_compressor.h"

#include <algorithm>

#include "archive/deflate/crc32.h"
#include "platform/host.h"

namespace tarnwick::archive {

ChunkCompressor::ChunkCompressor() {
  // One worker per processor the process may use (up to 4): on one
  // processor, a second would only take turns with the first.
  unsigned n = std::clamp(AvailableProcessors(), 1u, 4u);
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { Work(); });
}

ChunkCompressor::~ChunkCompressor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Nobody waits for what no worker has begun.
    std::erase_if(jobs_, [](const std::unique_ptr<Job>& j) { return !j->taken; });
  }
  queued_.notify_all();
  for (auto& t : workers_) t.join();
}

void ChunkCompressor::Discard() {
  std::unique_lock lock(mutex_);
  // A worker holds its job by address until it marks it done.
  std::erase_if(jobs_, [](const std::unique_ptr<Job>& j) { return !j->taken; });
  finished_.wait(lock, [&] { return std::ranges::all_of(jobs_, [](const auto& j) { return j->done; }); });
  jobs_.clear();
  count_ = 0;
  bytes_ = 0;
}

void ChunkCompressor::Work() {
  auto deflater = ChunkDeflater::Create();
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] {
        if (stopping_) return true;
        for (auto& j : jobs_)
          if (!j->taken) return true;
        return false;
      });
      for (auto& j : jobs_)
        if (!j->taken) {
          job = j.get();
          break;
        }
      if (!job) break;  // stopping with nothing left
      job->taken = true;
    }
    if (job->whole) job->crc = Crc32Update(0, job->input.data(), job->input.size());
    Result<void> r = job->road == DeflateRoad::Ready ? Result<void>{}
                     : deflater ? (*deflater)->Compress(job->dict, job->input, job->last, job->output, job->road)
                                : Result<void>(std::unexpected(deflater.error()));
    // Only the output waits to be emitted.
    job->input = {};
    job->dict = {};
    {
      std::lock_guard lock(mutex_);
      if (!r) job->failure = r.error();
      job->done = true;
    }
    finished_.notify_all();
  }
}

}  // namespace tarnwick::archive
