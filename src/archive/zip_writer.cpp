/*
 * Streams entries into one ZIP archive without knowing their sizes in advance. CreateEntry writes
 * a local header and opens a compressor, Write feeds it, and CloseEntry puts the CRC and sizes
 * behind the data and adds a record to directory_, which Finish writes at the end. Both
 * CreateEntry and Finish close an entry still open, so callers go straight from one entry to the
 * next.
 */
#include "archive/zip_writer.h"

#include "archive/zip_records.h"

namespace tarnwick::archive {

Result<void> ZipWriter::CreateEntry(FileHeader h) {
  if (auto r = CloseEntry(); !r) return r;

  Utf8Check name = DetectUtf8(h.Name), comment = DetectUtf8(h.Comment);
  // One flag covers both name and comment, so it is set only when both are valid UTF-8 and at
  // least one needs it; if not, the caller's bit stays as it came.
  if (h.NonUTF8)
    h.Flags &= static_cast<std::uint16_t>(~kFlagUtf8);
  else if ((name.require || comment.require) && name.valid && comment.valid)
    h.Flags |= kFlagUtf8;
  h.Flags |= kFlagDataDescriptor;
  // Keeps the high byte and sets the low one: 0x033F becomes 0x0314.
  h.CreatorVersion = static_cast<std::uint16_t>((h.CreatorVersion & 0xFF00) | 20);
  h.ReaderVersion = 20;

  std::int64_t offset = h.Modified.local ? LocalUtcOffset(h.Modified.seconds) : 0;
  DosDateTime dos = ToDosDateTime(h.Modified.seconds, offset);
  h.ModifiedTime = dos.time;
  h.ModifiedDate = dos.date;
  PutU16(h.Extra, kExtTimeExtraId);
  PutU16(h.Extra, 5);
  h.Extra.push_back(1);  // modification time only
  PutU32(h.Extra, static_cast<std::uint32_t>(static_cast<std::uint64_t>(h.Modified.seconds) & 0xFFFFFFFF));

  // Checked after the timestamp field has added its 9 bytes to Extra, which count towards the
  // limit.
  if (h.Name.size() > kMax16) return Fail("zip: FileHeader.Name too long");
  if (h.Extra.size() > kMax16) return Fail("zip: FileHeader.Extra too long");
  if (h.Comment.size() > kMax16) return Fail("zip: FileHeader.Comment too long");
  if (!deflater_) {
    auto d = ChunkDeflater::Create();
    if (!d) return std::unexpected(d.error());
    deflater_ = std::move(*d);
  }
  // Made before the header is written, so a refused method leaves no bytes in the archive.
  auto data = EntryDataWriter::Create(sink_, h.Method, *deflater_);
  if (!data) return std::unexpected(data.error());

  std::uint64_t at = sink_.written();
  std::string local;
  AppendLocalHeader(local, h);
  if (auto r = sink_.Write(local.data(), local.size()); !r) return r;
  pending_ = Written{std::move(h), at};
  current_ = std::move(*data);
  return {};
}

Result<void> ZipWriter::Write(const void* data, std::size_t size) {
  if (!current_) return Fail("zip: write to closed entry");
  return current_->Write(data, size);
}

Result<void> ZipWriter::CloseEntry() {
  if (!current_) return {};
  // Moved out first: if its Finish fails, the entry already counts as closed, and a later
  // ZipWriter::Finish leaves it out of the directory.
  auto data = std::move(current_);
  if (auto r = data->Finish(); !r) return r;
  FileHeader& h = pending_->header;
  h.CRC32 = data->crc32();
  h.CompressedSize64 = data->compressedSize();
  h.UncompressedSize64 = data->uncompressedSize();
  h.CompressedSize = h.CompressedSize64 >= kMax32 ? kMax32 : static_cast<std::uint32_t>(h.CompressedSize64);
  h.UncompressedSize = h.UncompressedSize64 >= kMax32 ? kMax32 : static_cast<std::uint32_t>(h.UncompressedSize64);
  std::string descriptor;
  AppendDataDescriptor(descriptor, h.CRC32, h.CompressedSize64, h.UncompressedSize64);
  // The ZIP64 field may push a long extra area past its 16-bit length; the
  // archive then fails when it is finished, as no directory can hold it.
  if (h.Extra.size() + 28 > kMax16 &&
      (h.CompressedSize64 >= kMax32 || h.UncompressedSize64 >= kMax32 || pending_->offset >= kMax32))
    extraTooLong_ = true;
  else if (!extraTooLong_)
    AppendCentralRecord(directory_, h, pending_->offset);
  ++records_;
  pending_.reset();
  return sink_.Write(descriptor.data(), descriptor.size());
}

Result<void> ZipWriter::Finish() {
  if (auto r = CloseEntry(); !r) return r;
  if (extraTooLong_) return Fail("zip: FileHeader.Extra too long");
  // Taken before the directory is written, so the difference below is the directory's size.
  std::uint64_t start = sink_.written();
  if (auto r = sink_.Write(directory_.data(), directory_.size()); !r) return r;
  std::string record;
  AppendDirectoryEnd(record, records_, sink_.written() - start, start);
  if (auto r = sink_.Write(record.data(), record.size()); !r) return r;
  return sink_.Flush();
}

}  // namespace tarnwick::archive
