#include "archive/streams/zip_writer.h"

#include <utility>
#include <vector>

#include "archive/deflate/crc32.h"
#include "archive/records/zip_records.h"

namespace tarnwick::archive {

namespace {

// Deflate can make data slightly larger than it was; an entry this close to
// 4 GiB gets room for ZIP64 sizes in its local header.
constexpr std::uint64_t kZip64Threshold = kMax32 - (kMax32 >> 6);

bool NeedsZip64(const FileHeader& h) { return h.CompressedSize64 >= kMax32 || h.UncompressedSize64 >= kMax32; }

}  // namespace

Result<void> ZipWriter::Begin(FileHeader h, LocalLayout layout) {
  if (h.Name.size() > kMax16) return Fail("zip: FileHeader.Name too long");
  if (h.Extra.size() > kMax16) return Fail("zip: FileHeader.Extra too long");
  if (h.Comment.size() > kMax16) return Fail("zip: FileHeader.Comment too long");
  if (layout.descriptor)
    h.Flags |= kFlagDataDescriptor;
  else
    h.Flags &= static_cast<std::uint16_t>(~kFlagDataDescriptor);
  std::uint64_t at = sink_.written();
  std::string local;
  AppendLocalHeader(local, h, layout);
  if (local.size() - kLocalHeaderLen - h.Name.size() > kMax16) return Fail("zip: FileHeader.Extra too long");
  if (auto r = sink_.Write(local.data(), local.size()); !r) return r;
  pending_ = Written{std::move(h), at, layout, local.size()};
  return {};
}

ChunkCompressor& ZipWriter::Workers() {
  if (!workers_) workers_ = std::make_unique<ChunkCompressor>();
  return *workers_;
}

Result<void> ZipWriter::CreateEntry(FileHeader h, std::uint64_t sizeHint) {
  if (auto r = CloseEntry(); !r) return r;
  auto data = EntryDataWriter::Create(sink_, h.Method, Workers(), sizeHint);
  if (!data) return std::unexpected(data.error());
  LocalLayout layout;
  layout.descriptor = (h.Flags & kFlagDataDescriptor) && h.Method == kMethodDeflate;
  layout.zip64 = sizeHint >= kZip64Threshold;
  h.CRC32 = 0;
  h.CompressedSize64 = h.UncompressedSize64 = 0;
  if (auto r = Begin(std::move(h), layout); !r) return r;
  current_ = std::move(*data);
  return {};
}

Result<void> ZipWriter::Write(const void* data, std::size_t size) {
  if (!current_) return Fail("zip: write to closed entry");
  return current_->Write(data, size);
}

Result<void> ZipWriter::WriteEncoded(std::span<const unsigned char> data, ByteBuffer encoded,
                                     std::span<const unsigned char> window) {
  if (!current_) return Fail("zip: write to closed entry");
  return current_->WriteEncoded(data, std::move(encoded), window);
}

Result<void> ZipWriter::CopyData(const FileHeader& h, File& source, std::uint64_t dataOffset) {
  // Stored bytes are the data themselves, so their CRC, which comes with the
  // copy, shows whether they are still what extraction checked.
  const bool check = h.Method == kMethodStore;
  std::uint32_t crc = 0;
  std::vector<char> buffer(64 * 1024);
  for (std::uint64_t done = 0; done < h.CompressedSize64;) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), h.CompressedSize64 - done));
    auto got = source.ReadAt(dataOffset + done, buffer.data(), want);
    if (!got) return std::unexpected(got.error());
    if (*got != want) return Fail(kErrSourceChanged);  // cut short since
    if (check) crc = Crc32Update(crc, buffer.data(), want);
    if (auto w = sink_.Write(buffer.data(), want); !w) return w;
    done += want;
  }
  if (check && crc != h.CRC32) return Fail(kErrSourceChanged);
  return {};
}

Result<void> ZipWriter::CopyEntry(FileHeader h, File& source, LocalSpan span, bool keepLocalHeader) {
  if (auto r = CloseEntry(); !r) return r;
  if (!keepLocalHeader) {
    LocalLayout layout;
    layout.descriptor = (h.Flags & kFlagDataDescriptor) && h.Method == kMethodDeflate;
    layout.zip64 = NeedsZip64(h);
    if (auto r = Begin(std::move(h), layout); !r) return r;
    Written entry = *std::move(pending_);
    pending_.reset();
    const FileHeader& written = entry.header;
    if (auto r = CopyData(written, source, span.data); !r) return r;
    if (layout.descriptor) {
      std::string descriptor;
      AppendDataDescriptor(descriptor, written.CRC32, written.CompressedSize64, written.UncompressedSize64);
      if (auto r = sink_.Write(descriptor.data(), descriptor.size()); !r) return r;
    }
    AddCentralRecord(written, entry.offset);
    return {};
  }

  // The local header as the source has it: its own extra fields (Info-ZIP's
  // 9-byte timestamp, a ZIP64 field), version needed and flags. Nothing in
  // it depends on where the entry lies, so nothing needs to change.
  if (span.data < span.header || span.data - span.header > kLocalHeaderLen + 2 * std::size_t{kMax16})
    return Fail(kErrSourceChanged);
  std::string local(static_cast<std::size_t>(span.data - span.header), '\0');
  auto got = source.ReadAt(span.header, local.data(), local.size());
  if (!got) return std::unexpected(got.error());
  if (*got != local.size()) return Fail(kErrSourceChanged);
  auto facts = ParseWholeLocalHeader(local);
  if (!facts) return Fail(kErrSourceChanged);
  const std::uint64_t at = sink_.written();
  if (auto r = sink_.Write(local.data(), local.size()); !r) return r;
  if (auto r = CopyData(h, source, span.data); !r) return r;
  // A header that leaves CRC and sizes to a descriptor gets one, in the
  // form its ZIP64 field calls for.
  if (facts->flags & kFlagDataDescriptor) {
    std::string descriptor;
    AppendDataDescriptor(descriptor, h.CRC32, h.CompressedSize64, h.UncompressedSize64, facts->zip64);
    if (auto r = sink_.Write(descriptor.data(), descriptor.size()); !r) return r;
  }
  // The directory says what follows the data as the copied header does. A
  // source whose directory claims a descriptor that its local header does not
  // announce (and that is not there) would otherwise give an archive whose
  // readers look for one inside the next entry.
  h.Flags = static_cast<std::uint16_t>((h.Flags & ~kFlagDataDescriptor) | (facts->flags & kFlagDataDescriptor));
  AddCentralRecord(h, at);
  return {};
}

void ZipWriter::AddCentralRecord(const FileHeader& h, std::uint64_t offset) {
  // The ZIP64 field may push a long extra area past its 16-bit length; the
  // archive then fails when it is finished, as no directory can hold it.
  if (h.Extra.size() + 28 > kMax16 && (NeedsZip64(h) || offset >= kMax32))
    extraTooLong_ = true;
  else if (!extraTooLong_)
    AppendCentralRecord(directory_, h, offset);
  ++records_;
}

Result<void> ZipWriter::AddWholeEntry(FileHeader h, std::vector<unsigned char> data) {
  if (h.Method != kMethodDeflate) {
    if (auto r = CreateEntry(std::move(h), data.size()); !r) return r;
    return Write(data.data(), data.size());
  }
  if (auto r = CloseCurrent(); !r) return r;
  if (!pool_) pool_ = std::make_unique<WholeEntryPool>(Workers());
  LocalLayout layout;
  layout.descriptor = (h.Flags & kFlagDataDescriptor) != 0;
  h.CRC32 = 0;
  h.CompressedSize64 = h.UncompressedSize64 = 0;
  queued_.push_back(Queued{std::move(h), layout});
  auto r = pool_->Submit(std::move(data), [this](const WholeEntryPool::Done& done) { return EmitQueued(done); });
  if (!r) DropQueued();
  return r;
}

Result<void> ZipWriter::EmitQueued(const WholeEntryPool::Done& done) {
  Queued entry = std::move(queued_.front());
  queued_.pop_front();
  if (auto r = Begin(std::move(entry.header), entry.layout); !r) return r;
  if (auto r = sink_.Write(done.compressed.data(), done.compressed.size()); !r) return r;
  return Complete(done.crc32, done.compressed.size(), done.uncompressedSize);
}

Result<void> ZipWriter::CloseEntry() {
  if (auto r = CloseCurrent(); !r) return r;
  if (!pool_ || pool_->empty()) return {};
  auto r = pool_->Drain([this](const WholeEntryPool::Done& done) { return EmitQueued(done); });
  if (!r) DropQueued();
  return r;
}

// After a failure the queued entries are never written: their headers and
// the jobs still in flight go together, so a later Finish writes what was
// completed and nothing out of step.
void ZipWriter::DropQueued() {
  if (workers_) workers_->Discard();
  queued_.clear();
}

Result<void> ZipWriter::CloseCurrent() {
  if (!current_) return {};
  auto data = std::move(current_);
  if (auto r = data->Finish(); !r) return r;
  return Complete(data->crc32(), data->compressedSize(), data->uncompressedSize());
}

Result<void> ZipWriter::Complete(std::uint32_t crc, std::uint64_t compressedSize, std::uint64_t uncompressedSize) {
  Written entry = *std::move(pending_);
  pending_.reset();
  FileHeader& h = entry.header;
  h.CRC32 = crc;
  h.CompressedSize64 = compressedSize;
  h.UncompressedSize64 = uncompressedSize;
  h.CompressedSize = h.CompressedSize64 >= kMax32 ? kMax32 : static_cast<std::uint32_t>(h.CompressedSize64);
  h.UncompressedSize = h.UncompressedSize64 >= kMax32 ? kMax32 : static_cast<std::uint32_t>(h.UncompressedSize64);
  if (entry.layout.descriptor) {
    std::string descriptor;
    AppendDataDescriptor(descriptor, h.CRC32, h.CompressedSize64, h.UncompressedSize64);
    if (auto r = sink_.Write(descriptor.data(), descriptor.size()); !r) return r;
  } else {
    // A local header without room for ZIP64 sizes cannot describe data that
    // grew past 4 GiB after its size was taken.
    if (NeedsZip64(h) && !entry.layout.zip64) return Fail("zip: entry data grew past 4 GiB while it was written");
    std::string fields = LocalSizeFields(h.CRC32, h.CompressedSize64, h.UncompressedSize64, entry.layout.zip64);
    if (auto r = sink_.Patch(entry.offset + 14, fields.data(), fields.size()); !r) return r;
    if (entry.layout.zip64) {
      std::string sizes;
      PutU64(sizes, h.UncompressedSize64);
      PutU64(sizes, h.CompressedSize64);
      if (auto r = sink_.Patch(entry.offset + entry.localLength - 16, sizes.data(), sizes.size()); !r) return r;
    }
  }
  AddCentralRecord(h, entry.offset);
  return {};
}

Result<void> ZipWriter::Finish(std::string_view comment) {
  if (auto r = CloseEntry(); !r) return r;
  if (extraTooLong_) return Fail("zip: FileHeader.Extra too long");
  std::uint64_t start = sink_.written();
  if (auto r = sink_.Write(directory_.data(), directory_.size()); !r) return r;
  std::string record;
  AppendDirectoryEnd(record, records_, sink_.written() - start, start, comment.substr(0, kMax16));
  if (auto r = sink_.Write(record.data(), record.size()); !r) return r;
  return sink_.Flush();
}

}  // namespace tarnwick::archive
