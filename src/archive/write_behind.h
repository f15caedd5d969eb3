#pragma once
// The file system work of an extraction (directories, files, their data and
// the stat that records them), done in order on a thread of its own while the
// caller reads and inflates the next data. The work is the same, in the same
// order, as if the caller did it itself: the first failure stops everything
// after it, and the caller learns of it at its next call. Where the process
// may use one processor only, a second thread would only add switches, and
// the jobs run in Post.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/error.h"

namespace tarnwick::archive {

class WriteBehind {
 public:
  using Job = std::move_only_function<Result<void>()>;

  explicit WriteBehind(bool threaded);
  // Waits for the jobs already queued, then stops.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Queues a job, waiting while the queue is full, so the memory and open
  // files its jobs hold stay bounded. Fails, without queueing, once a job has
  // failed.
  Result<void> Post(Job job);
  // Waits until every queued job has run; the first failure, if any.
  Result<void> Drain();

 private:
  void Run();
  Result<void> RunHere(Job& job);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool running_ = false;  // a job taken off the queue is being run
  bool stopping_ = false;
  std::optional<Error> failure_;
  std::thread thread_;
};

}  // namespace tarnwick::archive
