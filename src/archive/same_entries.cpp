#include <map>
#include <tuple>

#include "archive/archive.h"
#include "archive/streams/zip_reader.h"

namespace tarnwick::archive {

namespace {

// What a reader takes from an entry: its data (by CRC-32 and size) and its
// time; how the data were compressed and framed is left out.
using Seen = std::tuple<std::uint32_t, std::uint64_t, std::uint16_t, std::uint16_t, std::int64_t, bool>;

Result<std::multimap<std::string, Seen>> EntriesOf(const std::string& path) {
  auto reader = ZipReader::Open(path);
  if (!reader) return std::unexpected(reader.error());
  std::multimap<std::string, Seen> seen;
  for (const CentralEntry& entry : reader->entries()) {
    const FileHeader& h = entry.header;
    seen.emplace(h.Name, Seen{h.CRC32, h.UncompressedSize64, h.ModifiedTime, h.ModifiedDate, h.Modified.seconds,
                              IsDirMode(h.Mode())});
  }
  return seen;
}

}  // namespace

Result<bool> HoldSameEntries(const std::string& a, const std::string& b) {
  auto first = EntriesOf(a);
  if (!first) return std::unexpected(first.error());
  auto second = EntriesOf(b);
  if (!second) return std::unexpected(second.error());
  return *first == *second;
}

}  // namespace tarnwick::archive
