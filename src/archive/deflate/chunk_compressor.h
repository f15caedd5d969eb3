#pragma once
// Deflate on worker threads: chunks of one large entry, or whole small
// entries, each deflated by a ChunkDeflater of its worker's own. One set of
// workers serves a whole archive, whichever kind of job it is given.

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

#include "archive/deflate/chunk_deflate.h"
#include "core/byte_buffer.h"
#include "core/error.h"

namespace tarnwick::archive {

// Deflates chunks or whole entries on worker threads; results are handed
// back in the order they were submitted.
class ChunkCompressor {
 public:
  struct Job {
    // The input goes once it is deflated; size keeps its length.
    std::vector<unsigned char> input, dict;
    ByteBuffer output;
    std::size_t size = 0;
    DeflateRoad road = DeflateRoad::Probe;
    bool last = false;
    bool whole = false;  // a whole entry: its CRC-32 is taken on the worker too
    std::uint32_t crc = 0;
    bool taken = false;
    bool done = false;
    std::optional<Error> failure;
  };
  using Emit = std::function<Result<void>(const Job&)>;
  // What one kind of job may keep in flight, by count and by input bytes.
  struct Limits {
    std::size_t jobs;
    std::size_t bytes;
  };

  ChunkCompressor();
  ~ChunkCompressor();
  ChunkCompressor(const ChunkCompressor&) = delete;
  ChunkCompressor& operator=(const ChunkCompressor&) = delete;

  unsigned workers() const { return static_cast<unsigned>(workers_.size()); }
  // The submitting thread's own probe, for sorting pieces before they are cut.
  CompressibilityProbe& probe() { return probe_; }

  // Queues a job; while more jobs or bytes than the limits allow are in
  // flight, the oldest is awaited and emitted.
  Result<void> Submit(std::unique_ptr<Job> job, Limits limits, const Emit& emit) {
    job->size = job->input.size();
    bytes_ += job->size;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      count_ = jobs_.size();
    }
    queued_.notify_one();
    while (count_ + 1 > limits.jobs || bytes_ > limits.bytes) {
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

  // Drops every job in flight, once the workers are done with those they
  // have taken: after a failure, nothing of the failed work may reach the
  // next user's results.
  void Discard();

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
    bytes_ -= job->size;
    if (job->failure) return std::unexpected(*job->failure);
    return emit(*job);
  }

  void Work();

  std::size_t bytes_ = 0;  // input bytes in flight; the submitting thread's alone
  std::mutex mutex_;
  std::condition_variable queued_, finished_;
  std::deque<std::unique_ptr<Job>> jobs_;
  std::size_t count_ = 0;  // jobs_.size() as the submitting thread last left it
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  CompressibilityProbe probe_;
};

}  // namespace tarnwick::archive
