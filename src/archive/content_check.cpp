#include "archive/content_check.h"

#include "archive/deflate/crc32.h"
#include "archive/streams/entry_writer.h"

namespace tarnwick::archive {

Result<bool> ReadWhole(File& file, std::uint64_t size, std::vector<unsigned char>& whole) {
  whole.resize(static_cast<std::size_t>(size) + 1);
  std::size_t used = 0;
  for (;;) {
    auto n = file.Read(whole.data() + used, whole.size() - used);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    used += *n;
    if (used == whole.size()) return false;
  }
  whole.resize(used);
  return true;
}

// Whether the first and last kProbeSize bytes of a large file still have
// the CRCs extraction took of them; a record that extraction did not make
// has none, and only the whole file's CRC can tell.
Result<bool> ContentCheck::EndsMatch(File& file, std::uint64_t size, const ZipFileMetadata& record) {
  if (!record.Extracted) return true;
  auto crcAt = [&](std::uint64_t offset) -> Result<std::uint32_t> {
    auto n = file.ReadAt(offset, crcBuffer_.data(), static_cast<std::size_t>(kProbeSize));
    if (!n) return std::unexpected(n.error());
    return Crc32Update(0, crcBuffer_.data(), *n);
  };
  auto head = crcAt(0);
  if (!head) return std::unexpected(head.error());
  if (*head != record.Extracted->HeadCRC32) return false;
  auto tail = crcAt(size - kProbeSize);
  if (!tail) return std::unexpected(tail.error());
  return *tail == record.Extracted->TailCRC32;
}

// The CRC-32 and length of the rest of the file.
Result<std::pair<std::uint32_t, std::uint64_t>> ContentCheck::CrcOf(File& file) {
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  for (;;) {
    auto n = file.Read(crcBuffer_.data(), crcBuffer_.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::pair{crc, length};
    crc = Crc32Update(crc, crcBuffer_.data(), *n);
    length += *n;
  }
}

Result<ContentVerdict> ContentCheck::Judge(File& file, const std::string& path, const FileInfo& info,
                                           const ZipFileMetadata& record) {
  const FileHeader& recorded = *record.HeaderCopy;
  ContentVerdict verdict;
  if (info.size != recorded.UncompressedSize64) return verdict;
  if (info.size <= kChunkSize) {
    ReadPrefix& prefix = verdict.read.emplace();
    auto fits = ReadWhole(file, info.size, prefix.bytes);
    if (!fits) return std::unexpected(fits.error());
    prefix.whole = *fits;
    verdict.unchanged = prefix.whole && prefix.bytes.size() == info.size &&
                        Crc32Update(0, prefix.bytes.data(), prefix.bytes.size()) == recorded.CRC32;
    return verdict;
  }
  // Reading at an offset moves a Windows file's position; each read that
  // follows starts from a fresh open.
  auto reopen = [&]() -> Result<void> {
    auto fresh = File::OpenRegularNoFollow(path);
    if (!fresh) return std::unexpected(fresh.error());
    file = std::move(*fresh);
    return {};
  };
  // Its two ends first: most changes show there (a rewritten jar's
  // directory is at its end), and then the file is read only once, to be
  // deflated.
  auto ends = EndsMatch(file, info.size, record);
  if (!ends) return std::unexpected(ends.error());
  if (auto reopened = reopen(); !reopened) return std::unexpected(reopened.error());
  if (*ends) {
    auto crc = CrcOf(file);
    if (!crc) return std::unexpected(crc.error());
    verdict.unchanged = crc->first == recorded.CRC32 && crc->second == info.size;
    if (auto reopened = reopen(); !reopened) return std::unexpected(reopened.error());
  }
  return verdict;
}

}  // namespace tarnwick::archive
