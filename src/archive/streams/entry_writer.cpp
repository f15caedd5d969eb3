#include "archive/streams/entry_writer.h"

#include <algorithm>
#include <cstdint>

#include "archive/deflate/chunk_compressor.h"
#include "archive/deflate/crc32.h"
#include "archive/records/zip_records.h"

namespace tarnwick::archive {

namespace {
constexpr std::size_t kWindowSize = 32 * 1024;
// The input of one entry's pieces in flight, whatever the number of workers,
// so memory stays flat: two workers each have a piece of text while the next
// fills, four have three of them (and all four their pieces of data that
// barely compresses, which are a quarter of the size).
constexpr std::size_t kMaxBytesInFlight = 3 * kLargestChunk;
}  // namespace

std::size_t ChunkSizeFor(std::uint64_t size) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(size / 8, kChunkSize, kLargestChunk));
}

EntryDataWriter::EntryDataWriter(ArchiveSink& sink, std::uint16_t method, ChunkCompressor& workers,
                                 std::size_t chunkSize)
    : sink_(sink), method_(method), workers_(workers), chunkSize_(chunkSize) {}

// A writer given up midway (its data or the archive failed) leaves nothing
// of its own for the workers' next user.
EntryDataWriter::~EntryDataWriter() {
  if (submitted_) workers_.Discard();
}

Result<std::unique_ptr<EntryDataWriter>> EntryDataWriter::Create(ArchiveSink& sink, std::uint16_t method,
                                                                 ChunkCompressor& workers, std::uint64_t sizeHint) {
  if (method != kMethodStore && method != kMethodDeflate) return Fail(kErrAlgorithm);
  return std::unique_ptr<EntryDataWriter>(new EntryDataWriter(sink, method, workers, ChunkSizeFor(sizeHint)));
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
    // Room for the piece as far as its encoder is known: a buffer larger than
    // its piece would, reused by the allocator, end up resident in full.
    if (pending_.capacity() < mark_) pending_.reserve(road_ == DeflateRoad::Text ? chunkSize_ : kChunkSize);
    std::size_t n = std::min(size, mark_ - pending_.size());
    pending_.insert(pending_.end(), in, in + n);
    in += n;
    size -= n;
    if (pending_.size() == mark_) {
      if (auto r = ReachMark(); !r) return r;
    }
  }
  return {};
}

// The first sample of the pending piece chooses its encoder. A text piece
// grows a step of kChunkSize at a time, each step's sample looked at too, so
// that data that barely compresses never rides along with text to
// libdeflate, many times slower there than ISA-L: the text before such a
// sample goes alone, and the sample starts the next piece.
Result<void> EntryDataWriter::ReachMark() {
  if (!sampled_) {
    const bool fast = workers_.probe().LooksIncompressible(
        std::span(pending_).subspan(stepStart_, CompressibilityProbe::kSampleSize));
    sampled_ = true;
    if (stepStart_ == 0) {
      road_ = fast ? DeflateRoad::Fast : DeflateRoad::Text;
    } else if (fast) {
      std::vector<unsigned char> sample(pending_.begin() + static_cast<std::ptrdiff_t>(stepStart_), pending_.end());
      pending_.resize(stepStart_);
      if (auto r = SubmitPending(false); !r) return r;
      pending_.reserve(kChunkSize);
      pending_.assign(sample.begin(), sample.end());
      road_ = DeflateRoad::Fast;
      sampled_ = true;
    }
  } else if (road_ == DeflateRoad::Text && pending_.size() < chunkSize_) {
    stepStart_ = pending_.size();
    sampled_ = false;
  } else if (auto r = SubmitPending(false); !r) {
    return r;
  }
  SetMark();
  return {};
}

void EntryDataWriter::SetMark() {
  if (!sampled_)
    mark_ = stepStart_ + CompressibilityProbe::kSampleSize;
  else if (road_ == DeflateRoad::Fast)
    mark_ = kChunkSize;
  else
    mark_ = std::min(chunkSize_, stepStart_ + kChunkSize);
}

Result<void> EntryDataWriter::Emit(const ByteBuffer& compressed) {
  compressed_ += compressed.size();
  return sink_.Write(compressed.data(), compressed.size());
}

Result<void> EntryDataWriter::SubmitPending(bool last) {
  submitted_ = true;
  auto job = std::make_unique<ChunkCompressor::Job>();
  job->dict = dict_;
  KeepHistory(pending_);
  job->input = std::move(pending_);
  pending_ = {};
  job->road = road_;  // a last piece too short to tell is probed by its worker
  road_ = DeflateRoad::Probe;
  stepStart_ = 0;
  sampled_ = false;
  SetMark();
  job->last = last;
  const ChunkCompressor::Limits limits{workers_.workers() + 1, kMaxBytesInFlight};
  return workers_.Submit(std::move(job), limits,
                         [this](const ChunkCompressor::Job& done) { return Emit(done.output); });
}

// The last 32 KiB of everything written, however short the pieces.
void EntryDataWriter::KeepHistory(std::span<const unsigned char> data) {
  if (data.size() >= kWindowSize) {
    dict_.assign(data.end() - static_cast<std::ptrdiff_t>(kWindowSize), data.end());
    return;
  }
  dict_.insert(dict_.end(), data.begin(), data.end());
  if (dict_.size() > kWindowSize) dict_.erase(dict_.begin(), dict_.end() - static_cast<std::ptrdiff_t>(kWindowSize));
}

// Whether the data written so far end with window.
bool EntryDataWriter::Follows(std::span<const unsigned char> window) const {
  if (window.size() != std::min<std::uint64_t>(kWindowSize, uncompressed_)) return false;
  const std::size_t fromPending = std::min(window.size(), pending_.size());
  const std::size_t fromDict = window.size() - fromPending;
  if (fromDict > dict_.size()) return false;
  const auto cut = window.begin() + static_cast<std::ptrdiff_t>(fromDict);
  return std::equal(cut, window.end(), pending_.end() - static_cast<std::ptrdiff_t>(fromPending)) &&
         std::equal(window.begin(), cut, dict_.end() - static_cast<std::ptrdiff_t>(fromDict));
}

Result<void> EntryDataWriter::WriteEncoded(std::span<const unsigned char> data, ByteBuffer encoded,
                                           std::span<const unsigned char> window) {
  if (method_ != kMethodDeflate || finished_ || !Follows(window)) return Write(data.data(), data.size());
  if (!pending_.empty()) {
    if (auto r = SubmitPending(false); !r) return r;
  }
  crc_ = Crc32Update(crc_, data.data(), data.size());
  uncompressed_ += data.size();
  KeepHistory(data);
  submitted_ = true;
  auto job = std::make_unique<ChunkCompressor::Job>();
  job->output = std::move(encoded);
  job->road = DeflateRoad::Ready;
  const ChunkCompressor::Limits limits{workers_.workers() + 1, kMaxBytesInFlight};
  return workers_.Submit(std::move(job), limits,
                         [this](const ChunkCompressor::Job& done) { return Emit(done.output); });
}

Result<void> EntryDataWriter::Finish() {
  if (finished_) return {};
  finished_ = true;
  if (method_ == kMethodStore) return {};
  if (auto r = SubmitPending(true); !r) return r;
  if (auto r = workers_.Drain([this](const ChunkCompressor::Job& done) { return Emit(done.output); }); !r) return r;
  submitted_ = false;
  return {};
}

}  // namespace tarnwick::archive
