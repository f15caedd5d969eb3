#include "archive/streams/whole_entry_pool.h"

#include <memory>

#include "archive/deflate/chunk_compressor.h"

namespace tarnwick::archive {

namespace {
// Whole small entries in flight, by count and by input bytes: a tree of
// many tiny files and one of files near the chunk size cost the same
// bounded memory.
constexpr ChunkCompressor::Limits kInFlight{16, 1024 * 1024};

ChunkCompressor::Emit Adapt(const WholeEntryPool::Emit& emit) {
  return [&emit](const ChunkCompressor::Job& job) { return emit(WholeEntryPool::Done{job.crc, job.size, job.output}); };
}
}  // namespace

Result<void> WholeEntryPool::Submit(std::vector<unsigned char> data, const Emit& emit) {
  auto job = std::make_unique<ChunkCompressor::Job>();
  job->input = std::move(data);
  job->last = true;
  job->whole = true;
  return workers_.Submit(std::move(job), kInFlight, Adapt(emit));
}

Result<void> WholeEntryPool::Drain(const Emit& emit) { return workers_.Drain(Adapt(emit)); }

bool WholeEntryPool::empty() const { return workers_.empty(); }

}  // namespace tarnwick::archive
