#include "archive/streams/zip_reader.h"

#include <algorithm>

#include "core/text.h"

namespace tarnwick::archive {

namespace {

constexpr std::size_t kMaxCommentLen = 0xFFFF;
// Where fields sit inside the fixed part of a record.
constexpr std::size_t kDirectoryEndCommentLenAt = 20;
constexpr std::size_t kCentralLengthsAt = 28;  // name, extra and comment lengths
constexpr std::size_t kCentralLengthsLen = 6;

// Whether the bytes begin with the record signature.
bool StartsWithSignature(std::string_view bytes, std::uint32_t signature) {
  return bytes.size() >= 4 && ByteReader(bytes.substr(0, 4)).U32() == signature;
}

// Reads a file sequentially from an offset through a window, so records of
// any length can be parsed without reading the whole directory at once.
class WindowReader {
 public:
  WindowReader(File& file, std::uint64_t offset, std::uint64_t end) : file_(file), pos_(offset), end_(end) {}
  // At least n bytes from the current position, or fewer at the end.
  Result<std::string_view> Peek(std::size_t n) {
    if (buf_.size() - start_ < n) {
      buf_.erase(0, start_);
      start_ = 0;
      std::size_t want = std::max<std::size_t>(n, 64 * 1024) - buf_.size();
      std::uint64_t avail = end_ - std::min(end_, pos_ + buf_.size());
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, avail));
      std::size_t old = buf_.size();
      buf_.resize(old + want);
      auto got = file_.ReadAt(pos_ + old, buf_.data() + old, want);
      if (!got) return std::unexpected(got.error());
      buf_.resize(old + *got);
    }
    return std::string_view(buf_).substr(start_, std::min(n, buf_.size() - start_));
  }
  void Skip(std::size_t n) {
    start_ += n;
    pos_ += n;
  }

 private:
  File& file_;
  std::uint64_t pos_;
  std::uint64_t end_;
  std::string buf_;
  std::size_t start_ = 0;
};

// An entry's name in a message: quoted, control characters made visible and
// a long name shortened.
std::string Quoted(const std::string& name) { return "\"" + Shown(name) + "\""; }

Result<std::string> ReadExact(File& file, std::uint64_t offset, std::size_t n) {
  std::string bytes(n, '\0');
  auto got = file.ReadAt(offset, bytes.data(), n);
  if (!got) return std::unexpected(got.error());
  if (*got != n) return Fail(kErrFormat);
  return bytes;
}

// Where an entry's local header and data sit in a file of the given size
// with the given prefix; nothing when the header is not one or either lies
// outside the file.
Result<std::optional<LocalSpan>> FindLocalData(File& file, std::uint64_t size, std::uint64_t base,
                                               const CentralEntry& entry) {
  if (entry.localOffset > size || base > size - entry.localOffset) return std::nullopt;
  const std::uint64_t at = base + entry.localOffset;
  if (size - at < kLocalHeaderLen) return std::nullopt;
  auto fixed = ReadExact(file, at, kLocalHeaderLen);
  if (!fixed) return std::unexpected(fixed.error());
  auto lengths = ParseLocalHeader(*fixed);
  if (!lengths) return std::nullopt;
  const std::uint64_t data = at + kLocalHeaderLen + lengths->nameLen + lengths->extraLen;
  if (data > size || entry.header.CompressedSize64 > size - data) return std::nullopt;
  return LocalSpan{at, data};
}

}  // namespace

Result<ZipReader> ZipReader::Open(const std::string& path) {
  auto file = File::OpenRegular(path);
  if (!file) return std::unexpected(file.error());
  auto opened = file->Identity();
  if (!opened) return std::unexpected(opened.error());
  ZipReader reader(std::move(*file), *opened);
  auto size = reader.file_.Size();
  if (!size) return std::unexpected(size.error());
  reader.size_ = *size;
  if (auto r = reader.ReadDirectory(); !r) return std::unexpected(r.error());
  return reader;
}

Result<void> ZipReader::ReadDirectory() {
  auto end = FindDirectoryEnd();
  if (!end) return std::unexpected(end.error());
  if (auto followed = FollowZip64(*end); !followed) return followed;
  if (auto based = ResolveBase(*end); !based) return based;
  const std::uint64_t begin = base_ + end->record.offset;
  auto count = ReadCentralRecords(begin, end->position, end->record);
  if (!count) return std::unexpected(count.error());
  // Writers that exceed 65,535 entries without ZIP64 keep only the low bits.
  if (end->zip64 ? *count != end->record.records : (*count & 0xFFFF) != end->record.records) return Fail(kErrFormat);
  if (auto named = CheckNames(); !named) return named;
  return CheckExtents(begin, begin + end->record.size);
}

Result<void> ZipReader::CheckNames() const {
  // The system reads a path only up to its first NUL byte, so such a name
  // would be written somewhere other than where its checks placed it.
  for (const CentralEntry& entry : entries_) {
    const std::string& name = entry.header.Name;
    if (name.find('\0') != std::string::npos) return Fail("zip: entry " + Quoted(name) + " has a NUL byte in its name");
  }
  return {};
}

Result<ZipReader::EndRecord> ZipReader::FindDirectoryEnd() {
  if (size_ < kDirectoryEndLen) return Fail(kErrFormat);
  // The end record sits in the last 22 bytes plus a comment of up to 64 KiB.
  std::size_t tailLen = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kDirectoryEndLen + kMaxCommentLen));
  auto tail = ReadExact(file_, size_ - tailLen, tailLen);
  if (!tail) return std::unexpected(tail.error());
  for (std::size_t i = tailLen - kDirectoryEndLen + 1; i-- > 0;) {
    if (!StartsWithSignature(std::string_view(*tail).substr(i), kDirectoryEndSig)) continue;
    std::size_t commentLen = ByteReader(std::string_view(*tail).substr(i + kDirectoryEndCommentLenAt, 2)).U16();
    if (i + kDirectoryEndLen + commentLen > tailLen) continue;
    auto record = ParseDirectoryEnd(std::string_view(*tail).substr(i, kDirectoryEndLen));
    if (!record) return std::unexpected(record.error());
    comment_ = tail->substr(i + kDirectoryEndLen, commentLen);
    return EndRecord{*record, size_ - tailLen + i, false};
  }
  return Fail(kErrFormat);
}

Result<void> ZipReader::FollowZip64(EndRecord& end) {
  const DirectoryEnd& record = end.record;
  if (!(record.records == kMax16 || record.size == kMax32 || record.offset == kMax32) ||
      end.position < kDirectory64LocatorLen)
    return {};
  auto locBytes = ReadExact(file_, end.position - kDirectory64LocatorLen, kDirectory64LocatorLen);
  if (!locBytes) return std::unexpected(locBytes.error());
  auto loc = ParseDirectory64Locator(*locBytes);
  if (!loc) return {};
  // The locator's offset does not count data in front of the archive; the
  // record normally sits right before the locator, so try there too.
  const std::uint64_t candidates[2] = {*loc, end.position - kDirectory64LocatorLen - kDirectory64EndLen};
  for (std::uint64_t at : candidates) {
    if (at > size_ || size_ - at < kDirectory64EndLen || at + kDirectory64EndLen > end.position) continue;
    auto recBytes = ReadExact(file_, at, kDirectory64EndLen);
    if (!recBytes) return std::unexpected(recBytes.error());
    if (auto end64 = ParseDirectory64End(*recBytes)) {
      end = EndRecord{*end64, at, true};
      return {};
    }
  }
  return Fail(kErrFormat);
}

Result<void> ZipReader::ResolveBase(const EndRecord& end) {
  const DirectoryEnd& record = end.record;
  // Offsets that cannot be explained by data in front of the archive.
  if (record.size > end.position || record.offset > end.position - record.size) return Fail(kErrFormat);
  base_ = end.position - record.size - record.offset;
  // Some writers count the prefix in the offsets although the directory end
  // says otherwise; trust a directory found at the recorded offset.
  if (base_ > 0 && record.offset < size_) {
    char sig[4];
    auto got = file_.ReadAt(record.offset, sig, 4);
    if (got && *got == 4 && StartsWithSignature({sig, 4}, kCentralHeaderSig)) base_ = 0;
  }
  return {};
}

Result<std::uint64_t> ZipReader::ReadCentralRecords(std::uint64_t begin, std::uint64_t limit,
                                                    const DirectoryEnd& record) {
  WindowReader cd(file_, begin, limit);
  // Sized once, so a large directory is never held twice while the list
  // grows; the count is the archive's word, capped by what its size allows.
  entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(record.records, record.size / kCentralHeaderLen)));
  std::uint64_t count = 0;
  for (;;) {
    auto head = cd.Peek(kCentralHeaderLen);
    if (!head) return std::unexpected(head.error());
    if (!StartsWithSignature(*head, kCentralHeaderSig)) return count;
    if (head->size() < kCentralHeaderLen) return Fail(kErrFormat);
    ByteReader lens(head->substr(kCentralLengthsAt, kCentralLengthsLen));
    std::size_t full = kCentralHeaderLen + lens.U16() + lens.U16() + lens.U16();
    auto bytes = cd.Peek(full);
    if (!bytes) return std::unexpected(bytes.error());
    std::size_t consumed = 0;
    auto entry = ParseCentralRecord(*bytes, consumed);
    if (!entry) return std::unexpected(entry.error());
    cd.Skip(consumed);
    entries_.push_back(std::move(*entry));
    ++count;
  }
}

Result<void> ZipReader::CheckExtents(std::uint64_t directoryBegin, std::uint64_t directoryEnd) {
  std::vector<Extent> extents;
  extents.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto extent = EntryExtent(entries_[i]);
    if (!extent) return std::unexpected(extent.error());
    // An entry whose local header or data lies outside the file fails when
    // it is opened, before any of its bytes is written.
    if (!*extent) continue;
    (*extent)->entry = i;
    extents.push_back(**extent);
  }
  auto overlap = FindOverlap(std::move(extents), directoryBegin, directoryEnd);
  if (!overlap) return {};
  const std::string& name = entries_[overlap->entry].header.Name;
  if (!overlap->other) return Fail("zip: entry " + Quoted(name) + " overlaps the central directory");
  return Fail("zip: entries " + Quoted(name) + " and " + Quoted(entries_[*overlap->other].header.Name) + " overlap");
}

Result<std::optional<Extent>> ZipReader::EntryExtent(const CentralEntry& entry) {
  const FileHeader& h = entry.header;
  auto local = FindLocalData(file_, size_, base_, entry);
  if (!local) return std::unexpected(local.error());
  if (!*local) return std::nullopt;
  std::uint64_t end = (*local)->data + h.CompressedSize64;
  if (h.Flags & kFlagDataDescriptor) {
    // CRC and the two sizes, 8 bytes each when they need ZIP64, behind an
    // optional signature. Counted only as far as it is certain to reach.
    bool wide = h.CompressedSize64 >= kMax32 || h.UncompressedSize64 >= kMax32;
    std::uint64_t length = wide ? 20 : 12;
    char sig[4];
    auto got = file_.ReadAt(end, sig, sizeof sig);
    if (!got) return std::unexpected(got.error());
    if (*got == sizeof sig && StartsWithSignature({sig, sizeof sig}, kDataDescriptorSig)) length += 4;
    end += length;
  }
  return Extent{(*local)->header, end, 0};
}

Result<LocalSpan> ZipReader::Locate(const CentralEntry& entry) {
  auto local = FindLocalData(file_, size_, base_, entry);
  if (!local) return std::unexpected(local.error());
  if (!*local) return Fail(kErrFormat);
  return **local;
}

Result<std::uint64_t> ZipReader::DataOffset(const CentralEntry& entry) {
  auto local = Locate(entry);
  if (!local) return std::unexpected(local.error());
  return local->data;
}

Result<std::unique_ptr<EntryDataReader>> ZipReader::OpenEntry(const CentralEntry& entry) {
  auto dataOffset = DataOffset(entry);
  if (!dataOffset) return std::unexpected(dataOffset.error());
  const FileHeader& h = entry.header;
  return EntryDataReader::Open(file_, {*dataOffset, h.CompressedSize64, h.UncompressedSize64, h.CRC32, h.Method});
}

}  // namespace tarnwick::archive
