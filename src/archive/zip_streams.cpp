#include "archive/zip_streams.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include "archive/chunk_deflate.h"
#include "archive/zip_records.h"
#include "platform/host.h"

namespace tarnwick::archive {

// ISA-L's CRC-32 is zlib's, computed several times faster with carry-less
// multiplication where the processor has it.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  return ::crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

namespace {
constexpr std::size_t kInputSize = 64 * 1024;
// A deflated entry whose compressed and declared sizes are both at most this
// is inflated in one call by libdeflate, holding both in memory; larger ones
// stream through ISA-L's inflate, about three times as fast as zlib's.
constexpr std::uint64_t kWholeInflateLimit = 1024 * 1024;

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { ::libdeflate_free_decompressor(d); }
};
}  // namespace

bool InflatesWhole(std::uint64_t compressedSize, std::uint64_t uncompressedSize) {
  return compressedSize > 0 && compressedSize <= kWholeInflateLimit && uncompressedSize <= kWholeInflateLimit;
}

struct EntryDataReader::Inflater {
  inflate_state state{};
};

EntryDataReader::EntryDataReader(File& archive, const Bounds& bounds) : archive_(archive), bounds_(bounds) {}
EntryDataReader::~EntryDataReader() = default;

Result<std::unique_ptr<EntryDataReader>> EntryDataReader::Open(File& archive, const Bounds& bounds) {
  if (bounds.method != kMethodStore && bounds.method != kMethodDeflate) return Fail(kErrAlgorithm);
  std::unique_ptr<EntryDataReader> reader(new EntryDataReader(archive, bounds));
  if (bounds.method == kMethodDeflate && InflatesWhole(bounds.compressedSize, bounds.uncompressedSize)) {
    reader->whole_ = true;
    return reader;
  }
  reader->input_.resize(kInputSize);
  if (bounds.method == kMethodDeflate) {
    reader->inflater_ = std::make_unique<Inflater>();
    ::isal_inflate_init(&reader->inflater_->state);
    reader->inflater_->state.crc_flag = ISAL_DEFLATE;
  }
  return reader;
}

// Next compressed bytes into the input buffer; 0 when the entry's compressed
// size is used up.
Result<std::size_t> EntryDataReader::Fill() {
  std::uint64_t left = bounds_.compressedSize - consumed_;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, input_.size()));
  if (want == 0) return 0;
  auto got = archive_.ReadAt(bounds_.dataOffset + consumed_, input_.data(), want);
  if (!got) return std::unexpected(got.error());
  // The archive ends inside the entry: sizes lie or the file is cut short.
  if (*got < want) return Fail(kErrFormat);
  consumed_ += *got;
  inputPos_ = 0;
  inputLen_ = *got;
  return *got;
}

Result<std::size_t> EntryDataReader::Finish() {
  ended_ = true;
  if (produced_ != bounds_.uncompressedSize) return Fail(kErrFormat);
  if (crc_ != bounds_.crc32) return Fail(kErrChecksum);
  return 0;
}

// The whole entry inflated into the input buffer, which then serves reads
// as a stored entry's bytes do. The checks are the stream's: data past the
// declared size, a stream cut short or broken, fail as the format's error.
Result<void> EntryDataReader::InflateWhole() {
  whole_ = false;
  std::vector<unsigned char> compressed(static_cast<std::size_t>(bounds_.compressedSize));
  auto got = archive_.ReadAt(bounds_.dataOffset, compressed.data(), compressed.size());
  if (!got) return std::unexpected(got.error());
  if (*got < compressed.size()) return Fail(kErrFormat);
  consumed_ = compressed.size();
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(::libdeflate_alloc_decompressor());
  if (!d) return Fail("zip: cannot start inflate");
  input_.resize(static_cast<std::size_t>(bounds_.uncompressedSize) + 1);
  std::size_t in = 0, out = 0;
  auto rc = ::libdeflate_deflate_decompress_ex(d.get(), compressed.data(), compressed.size(), input_.data(),
                                               static_cast<std::size_t>(bounds_.uncompressedSize), &in, &out);
  if (rc != LIBDEFLATE_SUCCESS) return Fail(kErrFormat);
  inputPos_ = 0;
  inputLen_ = out;
  return {};
}

Result<std::size_t> EntryDataReader::Read(void* data, std::size_t size) {
  if (ended_) return 0;
  if (size == 0) return 0;
  auto* out = static_cast<unsigned char*>(data);
  std::size_t n = 0;
  if (whole_) {
    if (auto r = InflateWhole(); !r) return std::unexpected(r.error());
  }
  if (bounds_.method == kMethodStore || !inflater_) {
    if (inputPos_ == inputLen_) {
      auto filled = Fill();
      if (!filled) return filled;
      if (*filled == 0) return Finish();
    }
    n = std::min(size, inputLen_ - inputPos_);
    std::memcpy(out, input_.data() + inputPos_, n);
    inputPos_ += n;
  } else {
    // No compressed bytes at all is how some writers store an empty file
    // deflated; the checks at the end still hold it to an empty result.
    if (bounds_.compressedSize == 0) return Finish();
    inflate_state& z = inflater_->state;
    while (n == 0) {
      // Trailing compressed bytes after the stream's end are ignored.
      if (z.block_state == ISAL_BLOCK_FINISH) return Finish();
      if (inputPos_ == inputLen_) {
        auto filled = Fill();
        if (!filled) return filled;
      }
      z.next_in = input_.data() + inputPos_;
      z.avail_in = static_cast<std::uint32_t>(inputLen_ - inputPos_);
      z.next_out = out;
      z.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
      int rc = ::isal_inflate(&z);
      if (rc != ISAL_DECOMP_OK) return Fail(kErrFormat);
      bool tookInput = z.avail_in != inputLen_ - inputPos_;
      inputPos_ = inputLen_ - z.avail_in;
      n = static_cast<std::size_t>(z.next_out - out);
      // The stream is cut short: every byte is in and nothing more comes out.
      if (n == 0 && !tookInput && z.block_state != ISAL_BLOCK_FINISH && inputPos_ == inputLen_ &&
          consumed_ == bounds_.compressedSize)
        return Fail(kErrFormat);
    }
  }
  produced_ += n;
  // More data than the header promises: stop before writing it anywhere.
  if (produced_ > bounds_.uncompressedSize) return Fail(kErrFormat);
  crc_ = Crc32Update(crc_, out, n);
  return n;
}

Result<void> ArchiveSink::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    std::size_t n = std::min(size, kBufferSize - used_);
    std::memcpy(buffer_ + used_, in, n);
    if (auto r = Commit(n); !r) return r;
    in += n;
    size -= n;
  }
  return {};
}

Result<void> ArchiveSink::Commit(std::size_t n) {
  used_ += n;
  written_ += n;
  if (used_ == kBufferSize) return Flush();
  return {};
}

Result<void> ArchiveSink::Patch(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  const std::uint64_t buffered = written_ - used_;  // where the buffer starts in the file
  std::size_t onDisk =
      offset >= buffered ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, buffered - offset));
  if (onDisk > 0) {
    if (auto r = file_.WriteAt(offset, in, onDisk); !r) return r;
  }
  if (size > onDisk) std::memcpy(buffer_ + (offset + onDisk - buffered), in + onDisk, size - onDisk);
  return {};
}

Result<void> ArchiveSink::Flush() {
  if (used_ == 0) return {};
  auto r = file_.WriteAll(buffer_, used_);
  used_ = 0;
  return r;
}

namespace {
constexpr std::size_t kWindowSize = 32 * 1024;
// The chunks of one large entry in flight.
constexpr std::size_t kMaxChunksInFlight = 4;
// Whole small entries in flight, by count and by input bytes: a tree of
// many tiny files and one of files near the chunk size cost the same
// bounded memory.
constexpr std::size_t kMaxEntriesInFlight = 16;
constexpr std::size_t kMaxEntryBytesInFlight = 1024 * 1024;
}  // namespace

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

  ChunkCompressor(std::size_t maxJobs, std::size_t maxBytes) : maxJobs_(maxJobs), maxBytes_(maxBytes) {
    // One worker per processor the process may use (up to 4): on one
    // processor, a second would only take turns with the first.
    unsigned n = std::clamp(AvailableProcessors(), 1u, 4u);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { Work(); });
  }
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

  void Work() {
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
      Result<void> r = deflater ? (*deflater)->Compress(job->dict, job->input, job->last, job->output)
                                : Result<void>(std::unexpected(deflater.error()));
      {
        std::lock_guard lock(mutex_);
        if (!r) job->failure = r.error();
        job->done = true;
      }
      finished_.notify_all();
    }
  }

  const std::size_t maxJobs_, maxBytes_;
  std::size_t bytes_ = 0;  // input bytes in flight; the submitting thread's alone
  std::mutex mutex_;
  std::condition_variable queued_, finished_;
  std::deque<std::unique_ptr<Job>> jobs_;
  std::size_t count_ = 0;  // jobs_.size() as the submitting thread last left it
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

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

namespace tarnwick::archive {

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
