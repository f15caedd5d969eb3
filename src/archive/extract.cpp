#include <memory>
#include <optional>
#include <vector>

#include "archive/archive.h"
#include "archive/host_names.h"
#include "archive/zip_paths.h"
#include "archive/zip_reader.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/host.h"

namespace tarnwick::archive {

namespace {

// Modes on disk keep the owner able to read files and to enter and change
// directories, and never carry set-user-ID, set-group-ID or sticky bits; the
// recorded mode keeps them for the repack.
std::uint32_t DiskFilePerms(std::uint32_t mode) { return (mode & kModePermMask) | 0400; }
std::uint32_t DiskDirPerms(std::uint32_t mode) { return (mode & kModePermMask) | 0700; }

Result<void> CopyEntry(EntryDataReader& data, File& out, std::vector<char>& buffer) {
  for (;;) {
    auto n = data.Read(buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    if (auto w = out.WriteAll(buffer.data(), *n); !w) return w;
  }
}

// Where each entry goes: its target path and its path relative to the
// destination; refused for a name that leaves the destination, skipped for a
// directory entry that names the destination itself.
struct Placement {
  std::string target;
  std::string relative;
  bool refused = false;
  bool skipped = false;
};

}  // namespace

Result<MetadataMap> UnzipWithMetadata(const std::string& archivePath, const std::string& destination) {
  auto reader = ZipReader::Open(archivePath);
  if (!reader) return std::unexpected(reader.error());
  const PathFlavor flavor = HostPathFlavor();
  const char sep = PathSeparator();
  std::vector<CentralEntry>& entries = reader->entries();

  // Every name is placed, and on Windows checked against the others, before
  // anything is written.
  std::vector<Placement> placements(entries.size());
  std::vector<std::optional<std::string>> relatives(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FileHeader& h = entries[i].header;
    std::optional<std::string> name = HostEntryName(h.Name, h.Flags, flavor);
    if (!name) continue;  // refused with its own message below
    std::optional<EntryPlace> place = PlaceEntry(destination, *name, flavor);
    // A name that leaves the destination stops the extraction when its turn
    // comes, as the entries before it are written.
    if (!place || (place->relative.empty() && !IsDirMode(h.Mode()))) {
      placements[i].refused = true;
      continue;
    }
    // "./" and its like name the destination, which exists already.
    if (place->relative.empty()) {
      placements[i].skipped = true;
      continue;
    }
    relatives[i] = place->relative;
    placements[i] = Placement{std::move(place->target), HostRelativePath(place->relative, flavor)};
  }
  if (auto checked = CheckHostNames(entries, relatives, flavor); !checked) return std::unexpected(checked.error());

  auto before = reader->SourceInfo();
  if (!before) return std::unexpected(before.error());
  auto source = std::make_shared<SourceArchive>(SourceArchive{archivePath, reader->comment(), *before});
  MetadataMap metadata;
  metadata.reserve(entries.size());
  std::vector<char> buffer(64 * 1024);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (placements[i].refused) return Fail("permission denied");
    if (placements[i].skipped) continue;
    CentralEntry& entry = entries[i];
    FileHeader& h = entry.header;
    const std::string& target = placements[i].target;
    const std::uint32_t mode = h.Mode();
    std::optional<ExtractedEntry> extracted;
    std::string key = placements[i].relative;
    if (IsDirMode(mode)) {
      if (auto r = MakeDirectories(target, DiskDirPerms(mode)); !r) return std::unexpected(r.error());
      key += '/';
      // A directory's data is never read, so a local header that cannot be
      // found only means that the repack writes its entry afresh.
      if (auto dataOffset = reader->DataOffset(entry)) extracted = ExtractedEntry{source, *dataOffset, 0, 0, 0};
    } else {
      if (auto r = MakeDirectories(target.substr(0, target.rfind(sep)), 0755); !r) return std::unexpected(r.error());
      auto out = File::CreateTruncate(target, DiskFilePerms(mode));
      if (!out) return std::unexpected(out.error());
      auto data = reader->OpenEntry(entry);
      if (!data) return std::unexpected(data.error());
      auto dataOffset = reader->DataOffset(entry);
      if (!dataOffset) return std::unexpected(dataOffset.error());
      Result<void> copied = CopyEntry(**data, *out, buffer);
      out->Close();
      data->reset();
      if (!copied) return std::unexpected(copied.error());
      // What the file looks like now is how the repack recognises it as untouched.
      auto written = LinkStat(target);
      if (!written) return std::unexpected(written.error());
      extracted = ExtractedEntry{source, *dataOffset, written->size, written->mtimeSeconds, written->mtimeNanos};
    }
    ZipFileMetadata record{h.Method, h.Modified.seconds, mode, std::nullopt, std::move(extracted)};
    record.HeaderCopy = std::move(h);
    metadata.insert_or_assign(std::move(key), std::move(record));
  }
  reader->Close();
  return metadata;
}

std::expected<TempDirExtraction, TempDirFailure> UnzipWithMetadataIntoNewTempDir(const std::string& archivePath,
                                                                                 std::string_view prefix) {
  auto dir = CreateTempDir(prefix);
  if (!dir) return std::unexpected(TempDirFailure{TempDirStep::CreateDir, dir.error(), {}});
  auto metadata = UnzipWithMetadata(archivePath, *dir);
  if (!metadata) return std::unexpected(TempDirFailure{TempDirStep::Unzip, metadata.error(), *dir});
  return TempDirExtraction{std::move(*dir), std::move(*metadata)};
}

}  // namespace tarnwick::archive
