#include "archive/streams/entry_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include "archive/deflate/crc32.h"
#include "archive/records/zip_records.h"

namespace tarnwick::archive {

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
  if (bounds.method == kMethodDeflate) {
    reader->input_.resize(kInputSize);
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
  if (bounds_.method == kMethodStore) {
    // Stored bytes go straight from the archive to the caller.
    const std::uint64_t left = bounds_.compressedSize - consumed_;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
    if (want == 0) return Finish();
    auto got = archive_.ReadAt(bounds_.dataOffset + consumed_, out, want);
    if (!got) return std::unexpected(got.error());
    if (*got < want) return Fail(kErrFormat);
    consumed_ += want;
    n = want;
  } else if (!inflater_) {  // inflated whole into the input buffer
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

}  // namespace tarnwick::archive
