#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "archive/archive.h"
#include "archive/deflate/crc32.h"
#include "archive/extract_targets.h"
#include "archive/names/host_names.h"
#include "archive/names/zip_paths.h"
#include "archive/streams/entry_writer.h"
#include "archive/streams/zip_reader.h"
#include "archive/write_behind.h"
#include "core/text.h"
#include "platform/file_time.h"
#include "platform/fs.h"
#include "platform/host.h"

namespace tarnwick::archive {

namespace {

// Modes on disk keep the owner able to read files and to enter and change
// directories, and never carry set-user-ID, set-group-ID or sticky bits; the
// recorded mode keeps them for the repack.
std::uint32_t DiskFilePerms(std::uint32_t mode) { return (mode & kModePermMask) | 0400; }
std::uint32_t DiskDirPerms(std::uint32_t mode) { return (mode & kModePermMask) | 0700; }

// Where each entry goes: its target path and its path relative to the
// destination; refused for a name that leaves the destination, skipped for a
// directory entry that names the destination itself.
struct Placement {
  std::string target;
  std::string relative;
  std::size_t base = 0;  // where target's part below the destination starts
  bool again = false;    // an earlier entry has exactly this path
  bool refused = false;
  bool skipped = false;
};

// Every name is placed, and on Windows checked against the others, before
// anything is written.
Result<std::vector<Placement>> PlaceEntries(const std::vector<CentralEntry>& entries, const std::string& destination) {
  const PathFlavor flavor = HostPathFlavor();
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
    const std::size_t base = place->target.size() - place->relative.size();
    placements[i] = Placement{std::move(place->target), HostRelativePath(place->relative, flavor), base};
  }
  if (auto checked = CheckHostNames(entries, relatives, flavor); !checked) return std::unexpected(checked.error());
  // The same name twice is written twice, the later entry replacing the
  // file; any other name that the system finds taken is a collision.
  std::vector<std::uint32_t> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (relatives[i]) order.push_back(static_cast<std::uint32_t>(i));
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return *relatives[a] < *relatives[b]; });
  for (std::size_t k = 1; k < order.size(); ++k)
    placements[order[k]].again = *relatives[order[k]] == *relatives[order[k - 1]];
  return placements;
}

constexpr std::size_t kWriteSize = 64 * 1024;

Result<void> QueueDirectory(WriteBehind& writer, ExtractTargets& targets, ZipReader& reader, const CentralEntry& entry,
                            const Placement& place, ZipFileMetadata& record) {
  // A directory's data is never read, so a local header that cannot be
  // found only means that the repack writes its entry afresh.
  if (auto span = reader.Locate(entry)) record.Extracted = ExtractedEntry{span->header, span->data, 0, 0};
  return writer.Post(
      [&targets, target = place.target, base = place.base, name = entry.header.Name,
       perms = DiskDirPerms(entry.header.Mode())] { return targets.MakeFolders(target, base, name, perms, true); });
}

// The file is created, written, dated and closed by the writer; this thread
// reads and inflates its data in 64 KiB pieces meanwhile.
Result<void> QueueFile(WriteBehind& writer, ExtractTargets& targets, ZipReader& reader, const CentralEntry& entry,
                       const Placement& place, ZipFileMetadata& record) {
  const std::string& target = place.target;
  auto out = std::make_shared<File>();
  auto created = writer.Post([&targets, target, base = place.base, again = place.again, name = entry.header.Name, out,
                              perms = DiskFilePerms(entry.header.Mode())]() -> Result<void> {
    auto file = targets.CreateFile(target, base, name, perms, 0755, again);
    if (!file) return std::unexpected(file.error());
    *out = std::move(*file);
    return {};
  });
  if (!created) return created;
  auto data = reader.OpenEntry(entry);
  if (!data) return std::unexpected(data.error());
  auto span = reader.Locate(entry);
  if (!span) return std::unexpected(span.error());
  // The reader stops the data at the declared size, so that is where the
  // tail probe begins.
  const std::uint64_t size = entry.header.UncompressedSize64;
  const std::uint64_t tailStart = size > kProbeSize ? size - kProbeSize : 0;
  std::uint32_t head = 0, tail = 0;
  for (std::uint64_t at = 0;;) {
    // Not zeroed: the reader fills what the writer then writes.
    auto buffer = std::make_unique_for_overwrite<char[]>(kWriteSize);
    auto n = (*data)->Read(buffer.get(), kWriteSize);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (size > kChunkSize) {
      if (at < kProbeSize)
        head = Crc32Update(head, buffer.get(), static_cast<std::size_t>(std::min(*n, kProbeSize - at)));
      if (at + *n > tailStart) {
        const std::uint64_t skip = tailStart > at ? tailStart - at : 0;
        tail = Crc32Update(tail, buffer.get() + skip, static_cast<std::size_t>(*n - skip));
      }
    }
    at += *n;
    auto wrote = writer.Post([out, buffer = std::move(buffer), n = *n] { return out->WriteAll(buffer.get(), n); });
    if (!wrote) return wrote;
  }
  record.Extracted = ExtractedEntry{span->header, span->data, head, tail};
  // Dated as unzip and bsdtar date it, so that a tool that packs the file
  // again (the jar tool) gives its entry the time it had.
  return writer.Post([out, modified = entry.header.Modified]() -> Result<void> {
    auto dated = out->SetModifiedTime(modified.seconds, modified.nanos);
    auto closed = out->Close();
    return dated ? closed : dated;
  });
}

// A directory's time is set once everything in it is written, as writing
// into it moves its time.
struct DatedDirectory {
  std::string target;
  Instant modified;
};

Result<void> DateDirectories(const std::vector<DatedDirectory>& directories) {
  for (const DatedDirectory& dir : directories) {
    if (auto dated = SetModifiedTime(dir.target, dir.modified.seconds, dir.modified.nanos); !dated) return dated;
  }
  return {};
}

// The clock's whole seconds, against which the repack judges whether a change
// time in whole seconds is old enough to show every later change.
std::int64_t WholeSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

Result<Extraction> UnzipWithMetadata(const std::string& archivePath, const std::string& destination) {
  auto reader = ZipReader::Open(archivePath);
  if (!reader) return std::unexpected(reader.error());
  std::vector<CentralEntry>& entries = reader->entries();
  auto placements = PlaceEntries(entries, destination);
  if (!placements) return std::unexpected(placements.error());

  auto before = reader->SourceInfo();
  if (!before) return std::unexpected(before.error());
  Extraction extraction{SourceArchive{archivePath, reader->comment(), *before, reader->openedIdentity(), 0}, {}};
  SourceArchive& source = *extraction.Source;
  MetadataMap& metadata = extraction.Entries;
  std::vector<DatedDirectory> directories;
  metadata.reserve(entries.size());
  ExtractTargets targets;  // outlives the writer, whose jobs use it
  WriteBehind writer(AvailableProcessors() > 1);
  // What went wrong first in archive order: the writer's work comes before
  // the failure the caller has just met.
  auto failed = [&writer](const Error& error) -> Result<Extraction> {
    if (auto drained = writer.Drain(); !drained) return std::unexpected(drained.error());
    return std::unexpected(error);
  };

  for (std::size_t i = 0; i < entries.size(); ++i) {
    if ((*placements)[i].refused) return failed(Error{"permission denied"});
    if ((*placements)[i].skipped) continue;
    CentralEntry& entry = entries[i];
    FileHeader& h = entry.header;
    const std::uint32_t mode = h.Mode();
    std::string key = (*placements)[i].relative + (IsDirMode(mode) ? "/" : "");
    // The writer fills in the record's file size and time (a map's elements
    // stay where they are as it grows); a second entry of the same name
    // waits until it is done with the first.
    auto [at, added] = metadata.try_emplace(std::move(key));
    if (!added) {
      if (auto drained = writer.Drain(); !drained) return std::unexpected(drained.error());
    }
    ZipFileMetadata& record = at->second;
    record = ZipFileMetadata{h.Method, h.Modified.seconds, mode, std::nullopt, std::nullopt};
    Result<void> queued = IsDirMode(mode) ? QueueDirectory(writer, targets, *reader, entry, (*placements)[i], record)
                                          : QueueFile(writer, targets, *reader, entry, (*placements)[i], record);
    if (!queued) return failed(queued.error());
    if (IsDirMode(mode)) directories.push_back(DatedDirectory{(*placements)[i].target, h.Modified});
    record.HeaderCopy = std::move(h);
  }
  if (auto drained = writer.Drain(); !drained) return std::unexpected(drained.error());
  if (auto dated = DateDirectories(directories); !dated) return std::unexpected(dated.error());
  // An archive that changed while it was read is never copied from: what
  // was extracted may not be what it holds now.
  auto after = reader->Identity();
  if (!after || *after != reader->openedIdentity()) source.Identity.reset();
  source.ReadBy = WholeSecondsNow();
  reader->Close();
  return extraction;
}

}  // namespace tarnwick::archive
