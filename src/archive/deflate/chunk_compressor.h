#pragma once
// Deflate on worker threads: chunks of one large entry, or whole small
// entries, each deflated by a ChunkDeflater of its worker's own.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/error.h"

namespace tarnwick::archive {

// Deflates chunks or whole entries on worker threads; results are handed
// back in the order they were submitted.
class ChunkCompressor {
 public:
  struct Job {
    std::vector<unsigned char> input, dict, output;
    bool last = false;
    bool whole = false;  // a whole entry: its CRC-32 is taken on the worker too
    std::uint32_t crc = 0;
    bool taken = false;
    bool done = false;
    std::optional<Error> failure;
  };
  using Emit = std::function<Result<void>(const Job&)>;

  ChunkCompressor(std::size_t maxJobs, std::size_t maxBytes);
  ~ChunkCompressor() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (auto& t : workers_) t.join();
  }

  // Queues a job; while too many jobs or bytes are in flight, the oldest is
  // awaited and emitted.
  Result<void> Submit(std::unique_ptr<Job> job, const Emit& emit) {
    bytes_ += job->input.size();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      count_ = jobs_.size();
    }
    queued_.notify_one();
    while (count_ + 1 > maxJobs_ || bytes_ > maxBytes_) {
      if (auto r = EmitOldest(emit); !r) return r;
    }
    return {};
  }

  Result<void> Drain(const Emit& emit) {
    while (count_ > 0) {
      if (auto r = EmitOldest(emit); !r) return r;
    }
    return {};
  }

  bool empty() const { return count_ == 0; }

 private:
  Result<void> EmitOldest(const Emit& emit) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return jobs_.front()->done; });
      job = std::move(jobs_.front());
      jobs_.pop_front();
      count_ = jobs_.size();
    }
    bytes_ -= job->input.size();
    if (job->failure) return std::unexpected(*job->failure);
    return emit(*job);
  }

  void Work();

  const std::size_t maxJobs_, maxBytes_;
  std::size_t bytes_ = 0;  // input bytes in flight; the submitting thread's alone
  std::mutex mutex_;
  std::condition_variable queued_, finished_;
  std::deque<std::unique_ptr<Job>> jobs_;
  std::size_t count_ = 0;  // jobs_.size() as the submitting thread last left it
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace tarnwick::archive
