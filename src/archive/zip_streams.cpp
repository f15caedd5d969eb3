#include "archive/zip_streams.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

#include "archive/zip_records.h"

namespace tarnwick::archive {

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    auto chunk = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
    crc = static_cast<std::uint32_t>(::crc32(crc, p, chunk));
    p += chunk;
    size -= chunk;
  }
  return crc;
}

namespace {
constexpr std::size_t kInputSize = 64 * 1024;
}  // namespace

struct EntryDataReader::Inflater {
  z_stream z{};
  bool ready = false;
  ~Inflater() {
    if (ready) ::inflateEnd(&z);
  }
};

EntryDataReader::EntryDataReader(File& archive, const Bounds& bounds) : archive_(archive), bounds_(bounds) {}
EntryDataReader::~EntryDataReader() = default;

Result<std::unique_ptr<EntryDataReader>> EntryDataReader::Open(File& archive, const Bounds& bounds) {
  if (bounds.method != kMethodStore && bounds.method != kMethodDeflate) return Fail(kErrAlgorithm);
  std::unique_ptr<EntryDataReader> reader(new EntryDataReader(archive, bounds));
  reader->input_.resize(kInputSize);
  if (bounds.method == kMethodDeflate) {
    reader->inflater_ = std::make_unique<Inflater>();
    if (::inflateInit2(&reader->inflater_->z, -MAX_WBITS) != Z_OK) return Fail("zip: cannot start inflate");
    reader->inflater_->ready = true;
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

Result<std::size_t> EntryDataReader::Read(void* data, std::size_t size) {
  if (ended_) return 0;
  if (size == 0) return 0;
  auto* out = static_cast<unsigned char*>(data);
  std::size_t n = 0;
  if (bounds_.method == kMethodStore) {
    if (inputPos_ == inputLen_) {
      auto filled = Fill();
      if (!filled) return filled;
      if (*filled == 0) return Finish();
    }
    n = std::min(size, inputLen_ - inputPos_);
    std::memcpy(out, input_.data() + inputPos_, n);
    inputPos_ += n;
  } else {
    z_stream& z = inflater_->z;
    while (n == 0) {
      if (inputPos_ == inputLen_) {
        auto filled = Fill();
        if (!filled) return filled;
      }
      z.next_in = input_.data() + inputPos_;
      z.avail_in = static_cast<uInt>(inputLen_ - inputPos_);
      z.next_out = out;
      z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
      int rc = ::inflate(&z, Z_NO_FLUSH);
      inputPos_ = inputLen_ - z.avail_in;
      n = static_cast<std::size_t>(z.next_out - out);
      if (rc == Z_STREAM_END) {
        if (n == 0) {
          // Trailing compressed bytes after the stream's end are ignored.
          return Finish();
        }
        break;
      }
      if (rc == Z_BUF_ERROR && inputPos_ == inputLen_ && consumed_ == bounds_.compressedSize) {
        return Fail(kErrFormat);  // the stream is cut short
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return Fail(kErrFormat);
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

Result<void> ArchiveSink::Flush() {
  if (used_ == 0) return {};
  auto r = file_.WriteAll(buffer_, used_);
  used_ = 0;
  return r;
}

struct EntryDataWriter::Deflater {
  z_stream z{};
  bool ready = false;
  ~Deflater() {
    if (ready) ::deflateEnd(&z);
  }
};

EntryDataWriter::EntryDataWriter(ArchiveSink& sink, std::uint16_t method) : sink_(sink), method_(method) {}
EntryDataWriter::~EntryDataWriter() = default;

Result<std::unique_ptr<EntryDataWriter>> EntryDataWriter::Create(ArchiveSink& sink, std::uint16_t method) {
  if (method != kMethodStore && method != kMethodDeflate) return Fail(kErrAlgorithm);
  std::unique_ptr<EntryDataWriter> writer(new EntryDataWriter(sink, method));
  if (method == kMethodDeflate) {
    writer->deflater_ = std::make_unique<Deflater>();
    if (::deflateInit2(&writer->deflater_->z, 5, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return Fail("zip: cannot start deflate");
    writer->deflater_->ready = true;
  }
  return writer;
}

Result<void> EntryDataWriter::Write(const void* data, std::size_t size) {
  crc_ = Crc32Update(crc_, data, size);
  uncompressed_ += size;
  if (method_ == kMethodStore) {
    compressed_ += size;
    return sink_.Write(data, size);
  }
  return Pump(data, size, false);
}

// Deflates straight into the sink's buffer, so compressed bytes are copied once.
Result<void> EntryDataWriter::Pump(const void* data, std::size_t size, bool finish) {
  z_stream& z = deflater_->z;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    z.next_out = sink_.tail();
    z.avail_out = static_cast<uInt>(sink_.tailSize());
    int rc = ::deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    std::size_t n = sink_.tailSize() - z.avail_out;
    compressed_ += n;
    if (auto r = sink_.Commit(n); !r) return r;
    if (rc == Z_STREAM_END) return {};
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Fail("zip: deflate failed");
    if (!finish && z.avail_in == 0 && z.avail_out != 0) return {};
  }
}

Result<void> EntryDataWriter::Finish() {
  if (finished_) return {};
  finished_ = true;
  if (method_ == kMethodStore) return {};
  return Pump(nullptr, 0, true);
}

}  // namespace tarnwick::archive
