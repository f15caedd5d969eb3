#include "archive/streams/entry_writer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "archive/deflate/chunk_compressor.h"
#include "archive/deflate/chunk_deflate.h"
#include "archive/deflate/crc32.h"
#include "archive/records/zip_records.h"

namespace tarnwick::archive {

namespace {
constexpr std::size_t kWindowSize = 32 * 1024;
// The chunks of one large entry in flight.
constexpr std::size_t kMaxChunksInFlight = 4;
}  // namespace

EntryDataWriter::EntryDataWriter(ArchiveSink& sink, std::uint16_t method, ChunkDeflater* deflater)
    : sink_(sink), method_(method), deflater_(deflater) {}
EntryDataWriter::~EntryDataWriter() = default;

Result<std::unique_ptr<EntryDataWriter>> EntryDataWriter::Create(ArchiveSink& sink, std::uint16_t method,
                                                                 ChunkDeflater& deflater) {
  if (method != kMethodStore && method != kMethodDeflate) return Fail(kErrAlgorithm);
  return std::unique_ptr<EntryDataWriter>(new EntryDataWriter(sink, method, &deflater));
}

Result<void> EntryDataWriter::Write(const void* data, std::size_t size) {
  crc_ = Crc32Update(crc_, data, size);
  uncompressed_ += size;
  if (method_ == kMethodStore) {
    compressed_ += size;
    return sink_.Write(data, size);
  }
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (pending_.capacity() < kChunkSize) pending_.reserve(kChunkSize);
    std::size_t n = std::min(size, kChunkSize - pending_.size());
    pending_.insert(pending_.end(), in, in + n);
    in += n;
    size -= n;
    if (pending_.size() == kChunkSize) {
      if (auto r = SubmitPending(false); !r) return r;
    }
  }
  return {};
}

Result<void> EntryDataWriter::Emit(const std::vector<unsigned char>& compressed) {
  compressed_ += compressed.size();
  return sink_.Write(compressed.data(), compressed.size());
}

Result<void> EntryDataWriter::SubmitPending(bool last) {
  if (!parallel_) parallel_ = std::make_unique<ChunkCompressor>(kMaxChunksInFlight, SIZE_MAX);
  auto job = std::make_unique<ChunkCompressor::Job>();
  job->dict = dict_;
  std::size_t keep = std::min(kWindowSize, pending_.size());
  dict_.assign(pending_.end() - static_cast<std::ptrdiff_t>(keep), pending_.end());
  job->input = std::move(pending_);
  pending_ = {};
  job->last = last;
  return parallel_->Submit(std::move(job), [this](const ChunkCompressor::Job& done) { return Emit(done.output); });
}

Result<void> EntryDataWriter::Finish() {
  if (finished_) return {};
  finished_ = true;
  if (method_ == kMethodStore) return {};
  // An entry that fits in one chunk is deflated here, on the calling thread.
  if (!parallel_) {
    std::vector<unsigned char> out;
    if (auto r = deflater_->Compress({}, pending_, true, out); !r) return r;
    return Emit(out);
  }
  if (auto r = SubmitPending(true); !r) return r;
  auto r = parallel_->Drain([this](const ChunkCompressor::Job& done) { return Emit(done.output); });
  parallel_.reset();
  return r;
}

}  // namespace tarnwick::archive
