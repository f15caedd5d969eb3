#include "archive/write_behind.h"

namespace tarnwick::archive {

namespace {
// Enough to keep the thread busy across small files; with a 64 KiB buffer
// per data job, at most 1 MiB and a handful of open files wait.
constexpr std::size_t kMaxQueued = 16;
}  // namespace

WriteBehind::WriteBehind(bool threaded) {
  if (threaded) thread_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Result<void> WriteBehind::RunHere(Job& job) {
  if (failure_) return std::unexpected(*failure_);
  Result<void> done = job();
  if (!done) failure_ = done.error();
  return done;
}

Result<void> WriteBehind::Post(Job job) {
  if (!thread_.joinable()) return RunHere(job);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || queue_.size() < kMaxQueued; });
  if (failure_) return std::unexpected(*failure_);
  queue_.push_back(std::move(job));
  changed_.notify_all();
  return {};
}

Result<void> WriteBehind::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || (queue_.empty() && !running_); });
  if (failure_) return std::unexpected(*failure_);
  return {};
}

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    Result<void> done = job();
    job = nullptr;  // what the job held (a file, a buffer) goes now
    lock.lock();
    running_ = false;
    if (!done) {
      failure_ = done.error();
      queue_.clear();
    }
    changed_.notify_all();
  }
}

}  // namespace tarnwick::archive
