#include "archive/streams/whole_entry_pool.h"

#include "archive/deflate/chunk_compressor.h"

namespace tarnwick::archive {

namespace {
// Whole small entries in flight, by count and by input bytes: a tree of
// many tiny files and one of files near the chunk size cost the same
// bounded memory.
constexpr std::size_t kMaxEntriesInFlight = 16;
constexpr std::size_t kMaxEntryBytesInFlight = 1024 * 1024;
}  // namespace

WholeEntryPool::WholeEntryPool()
    : pool_(std::make_unique<ChunkCompressor>(kMaxEntriesInFlight, kMaxEntryBytesInFlight)) {}
WholeEntryPool::~WholeEntryPool() = default;

namespace {
ChunkCompressor::Emit Adapt(const WholeEntryPool::Emit& emit) {
  return [&emit](const ChunkCompressor::Job& job) {
    return emit(WholeEntryPool::Done{job.crc, job.input.size(), job.output});
  };
}
}  // namespace

Result<void> WholeEntryPool::Submit(std::vector<unsigned char> data, const Emit& emit) {
  auto job = std::make_unique<ChunkCompressor::Job>();
  job->input = std::move(data);
  job->last = true;
  job->whole = true;
  return pool_->Submit(std::move(job), Adapt(emit));
}

Result<void> WholeEntryPool::Drain(const Emit& emit) { return pool_->Drain(Adapt(emit)); }

bool WholeEntryPool::empty() const { return pool_->empty(); }

}  // namespace tarnwick::archive
