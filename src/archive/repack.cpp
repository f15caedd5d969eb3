#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "archive/content_check.h"
#include "archive/deflate/crc32.h"
#include "archive/names/host_names.h"
#include "archive/records/zip_records.h"
#include "archive/streams/block_reuse.h"
#include "archive/streams/entry_writer.h"
#include "archive/streams/zip_reader.h"
#include "archive/streams/zip_writer.h"
#include "core/text.h"
#include "platform/file_tree.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "platform/interrupt.h"
#include "platform/path_flavor.h"

namespace tarnwick::archive {

namespace {

// Files smaller than this are deflated afresh whatever they hold: on them
// the search costs about what it saves.
constexpr std::uint64_t kMinReuse = 4 * kLargestChunk;

// Every path below the source directory, as VisitTree walks it; a source
// that is no directory holds no entries, since it is never one itself.
Result<void> WalkSource(const std::string& sourceDir, const TreeVisitor& visit) {
  auto info = LinkStat(sourceDir);
  if (!info) return std::unexpected(info.error());
  if (!IsDirMode(info->mode)) return {};
  return VisitTree(sourceDir, visit);
}

// Links are never followed and pipes never opened, so anything but files and
// directories is refused before the archive is begun.
Result<void> CheckTree(const std::string& sourceDir) {
  return WalkSource(sourceDir, [](const std::string& path, const std::string&, const FileInfo& info) -> Result<void> {
    const std::uint32_t type = info.mode & kModeTypeMask;
    if (type == kModeDir || type == kModeRegular) return {};
    return Fail("open('" + Shown(path) + "'): " + NotRegularText(info.mode));
  });
}

void SetUtf8Flag(FileHeader& h) {
  Utf8Check name = DetectUtf8(h.Name), comment = DetectUtf8(h.Comment);
  if (h.NonUTF8)
    h.Flags &= static_cast<std::uint16_t>(~kFlagUtf8);
  else if ((name.require || comment.require) && name.valid && comment.valid)
    h.Flags |= kFlagUtf8;
}

// A new extended timestamp after the header's extra data, held to what its
// 32-bit field can hold, and the MS-DOS fields of the instant in the local
// zone, as archivers write them and readers read them.
void SetFreshTime(FileHeader& h, std::int64_t seconds, std::uint32_t nanos) {
  h.Modified = Instant{seconds, nanos, true};
  DosDateTime dos = ToDosDateTime(seconds, LocalUtcOffset(seconds));
  h.ModifiedTime = dos.time;
  h.ModifiedDate = dos.date;
  PutU16(h.Extra, kExtTimeExtraId);
  PutU16(h.Extra, 5);
  h.Extra.push_back(1);  // modification time only
  PutU32(h.Extra, UnixSeconds32(seconds));
}

// Whether the source archive is still the file that extraction read, with
// the contents it read.
bool StillAsExtracted(File& file, const SourceArchive& archive) {
  if (!archive.Identity) return false;
  auto now = file.Identity();
  if (!now || *now != *archive.Identity) return false;
  // A file system that keeps whole seconds cannot show a change made in the
  // same second as the one recorded; such a recent time proves nothing.
  const bool wholeSeconds = archive.Identity->changeNanos == 0;
  return !(wholeSeconds && archive.Identity->changeSeconds + 1 >= archive.ReadBy);
}

class Repacker {
 public:
  Repacker(ZipWriter& writer, const Extraction& extraction)
      : writer_(writer), source_(extraction.Source), metadata_(extraction.Entries) {}

  Result<void> Walk(const std::string& sourceDir) {
    return WalkSource(
        sourceDir, [this](const std::string& path, const std::string& relative, const FileInfo& info) -> Result<void> {
          return IsDirMode(info.mode) ? AddDirectory(relative) : AddFile(path, relative);
        });
  }

 private:
  // The recorded name without a leading "./" when it is exactly the path the
  // walk found (as the host reads it: code page 437 names keep their bytes);
  // otherwise the walk's own path, so a name such as "/abs", "a/../b" or a
  // backslash-separated one read on Windows comes back in its clean form.
  std::string WrittenName(const FileHeader& h, const std::string& relative) const {
    std::string_view stored = h.Name;
    while (stored.starts_with("./")) stored.remove_prefix(2);
    if (auto host = HostEntryName(stored, h.Flags, HostPathFlavor())) {
      std::string_view bare = *host;
      if (bare.ends_with('/')) bare.remove_suffix(1);
      if (bare == relative) return std::string(stored);
    }
    return relative + (h.Name.ends_with('/') ? "/" : "");
  }

  // The source archive, open, while it is still the file that was extracted;
  // opened once, at the first entry that would be copied from it.
  File* Source() {
    if (!source_) return nullptr;
    if (!sourceOpened_) {
      sourceOpened_ = true;
      auto file = File::OpenRegular(source_->Path);
      if (file && StillAsExtracted(*file, *source_)) sourceFile_ = std::move(*file);
    }
    return sourceFile_ ? &*sourceFile_ : nullptr;
  }

  // Copies the entry from the source archive; false when it cannot be
  // copied (no source, or the source changed) and must be written afresh.
  Result<bool> TryCopy(FileHeader& h, const ZipFileMetadata& record) {
    if (!record.Extracted || record.Method != h.Method) return false;
    File* source = Source();
    if (!source) return false;
    const bool sameName = h.Name == record.HeaderCopy->Name;
    const LocalSpan span{record.Extracted->HeaderOffset, record.Extracted->DataOffset};
    if (auto r = writer_.CopyEntry(std::move(h), *source, span, sameName); !r) return std::unexpected(r.error());
    return true;
  }

  Result<void> AddDirectory(const std::string& relative) {
    auto found = metadata_.find(relative + "/");
    if (found == metadata_.end() || !found->second.HeaderCopy) return {};
    const ZipFileMetadata& record = found->second;
    FileHeader h = *record.HeaderCopy;
    h.Name = WrittenName(h, relative);
    if (h.Name != record.HeaderCopy->Name) SetUtf8Flag(h);
    auto copied = TryCopy(h, record);
    if (!copied || *copied) return copied ? Result<void>{} : std::unexpected(copied.error());
    h.Method = record.Method;
    return writer_.CreateEntry(std::move(h), 0);
  }

  Result<void> AddFile(const std::string& path, const std::string& relative) {
    Result<File> file = File::OpenRegularNoFollow(path);
    if (!file) return std::unexpected(file.error());
    auto info = file->Stat();
    if (!info) return std::unexpected(info.error());
    auto found = metadata_.find(relative);
    if (found == metadata_.end() || !found->second.HeaderCopy) return AddFresh(*file, *info, relative, found);

    const ZipFileMetadata& record = found->second;
    const FileHeader& recorded = *record.HeaderCopy;
    FileHeader h = recorded;
    h.Name = WrittenName(h, relative);
    if (h.Name != recorded.Name) SetUtf8Flag(h);
    // Attributes are kept as recorded, host and all, so nothing is widened;
    // only a record whose mode was changed after extraction sets them anew.
    if (record.Mode != h.Mode()) h.SetMode(record.Mode);

    auto verdict = check_.Judge(*file, path, *info, record);
    if (!verdict) return std::unexpected(verdict.error());
    std::optional<ReadPrefix>& prefix = verdict->read;
    const bool unchanged = verdict->unchanged;
    if (unchanged) {
      auto copied = TryCopy(h, record);
      if (!copied) return std::unexpected(copied.error());
      if (*copied) return {};
    } else {
      // Edited: the file's own time (or, for a record that extraction did
      // not make, the recorded one), in the local zone as the MS-DOS fields
      // of archivers are, and in place in every time field already there.
      const std::int64_t seconds = record.Extracted ? info->mtimeSeconds : record.Modified;
      const std::uint32_t nanos = record.Extracted ? info->mtimeNanos : 0;
      h.Modified = Instant{seconds, nanos, true};
      DosDateTime dos = ToDosDateTime(seconds, LocalUtcOffset(seconds));
      h.ModifiedTime = dos.time;
      h.ModifiedDate = dos.date;
      UpdateExtraTimes(h.Extra, seconds, nanos);
    }
    h.Method = record.Method;
    if (h.Method == kMethodDeflate) h.ReaderVersion = std::max<std::uint16_t>(h.ReaderVersion, 20);
    return WriteData(*file, *info, std::move(h), prefix ? &*prefix : nullptr, &record);
  }

  // A file without a recorded header: deflated, or as a record without one
  // says, dated by the file (or the record) in the local zone.
  Result<void> AddFresh(File& file, const FileInfo& info, const std::string& relative,
                        MetadataMap::const_iterator found) {
    FileHeader h;
    h.Name = relative;
    h.CreatorVersion = 20;
    h.ReaderVersion = 20;
    h.Method = kMethodDeflate;
    h.SetMode(info.mode);
    if (found == metadata_.end()) {
      SetFreshTime(h, info.mtimeSeconds, info.mtimeNanos);
    } else {
      const ZipFileMetadata& record = found->second;
      h.Method = record.Method;
      h.SetMode(record.Mode);
      SetFreshTime(h, record.Modified, 0);
    }
    SetUtf8Flag(h);
    return WriteData(file, info, std::move(h), nullptr);
  }

  // The file's data into the entry: whole when it is at hand (or small
  // enough to be read whole), deflated on a worker thread while the entries
  // before it are written; streamed otherwise, as is a file that has grown
  // since it was measured.
  Result<void> WriteData(File& file, const FileInfo& info, FileHeader h, ReadPrefix* read,
                         const ZipFileMetadata* record = nullptr) {
    if (!read && record && h.Method == kMethodDeflate) {
      if (auto bounds = ReuseBounds(*record, info.size)) {
        if (File* source = Source()) return WriteReusing(file, info, std::move(h), *source, *bounds);
      }
    }
    ReadPrefix own;
    if (!read && h.Method == kMethodDeflate && info.size <= kChunkSize) {
      auto fits = ReadWhole(file, info.size, own.bytes);
      if (!fits) return std::unexpected(fits.error());
      own.whole = *fits;
      read = &own;
    }
    if (read && read->whole) return writer_.AddWholeEntry(std::move(h), std::move(read->bytes));
    if (auto r = writer_.CreateEntry(std::move(h), info.size); !r) return r;
    if (read) {
      if (auto w = writer_.Write(read->bytes.data(), read->bytes.size()); !w) return w;
    }
    return CopyRange(file, read ? read->bytes.size() : 0, std::nullopt);
  }

  // A large deflated file that the jar tool rewrote keeps most of the
  // source entry's bytes: the source's Deflate blocks serve wherever the
  // file still holds what they decode to.
  static std::optional<EntryDataReader::Bounds> ReuseBounds(const ZipFileMetadata& record, std::uint64_t size) {
    if (record.Method != kMethodDeflate || !record.Extracted || !record.HeaderCopy) return std::nullopt;
    const FileHeader& h = *record.HeaderCopy;
    if (size < kMinReuse || h.UncompressedSize64 < kMinReuse) return std::nullopt;
    return EntryDataReader::Bounds{record.Extracted->DataOffset, h.CompressedSize64, h.UncompressedSize64, h.CRC32,
                                   kMethodDeflate};
  }

  Result<void> WriteReusing(File& file, const FileInfo& info, FileHeader h, File& source,
                            const EntryDataReader::Bounds& bounds) {
    if (auto r = writer_.CreateEntry(std::move(h), info.size); !r) return r;
    BlockReuse reuse(source, bounds, file, info.size);
    for (;;) {
      auto segment = reuse.Next();
      if (!segment) return std::unexpected(segment.error());
      if (!*segment) break;
      ReuseSegment& s = **segment;
      auto r =
          s.reused() ? writer_.WriteEncoded(s.data, std::move(s.encoded), s.window) : CopyRange(file, s.start, s.end);
      if (!r) return r;
    }
    // Whatever the file gained since it was measured.
    return CopyRange(file, info.size, std::nullopt);
  }

  // The file's bytes from `from` to `to`, or to its end.
  Result<void> CopyRange(File& file, std::uint64_t from, std::optional<std::uint64_t> to) {
    while (!to || from < *to) {
      const std::size_t want =
          to ? static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), *to - from)) : buffer_.size();
      auto n = file.ReadAt(from, buffer_.data(), want);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return {};
      if (auto w = writer_.Write(buffer_.data(), *n); !w) return w;
      from += *n;
    }
    return {};
  }

  ZipWriter& writer_;
  const std::optional<SourceArchive>& source_;
  const MetadataMap& metadata_;
  bool sourceOpened_ = false;
  std::optional<File> sourceFile_;
  ContentCheck check_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

// Short and in the destination's own directory: a name built on the
// destination's would pass the file system's limit on a name the output
// itself fits in, and the rename must stay on one file system.
std::string TempName(const std::string& destination) {
  const PathFlavor flavor = HostPathFlavor();
  std::size_t cut = destination.size();
  while (cut > 0 && !IsPathSeparator(destination[cut - 1], flavor)) --cut;
  // "C:dist.zip" lies in drive C's current directory.
  if (cut == 0 && flavor == PathFlavor::Windows && destination.size() >= 2 && destination[1] == ':') cut = 2;
  return destination.substr(0, cut) + ".tarnwick-" + std::to_string(RandomUint32()) + ".tmp";
}

// Makes an empty file at the path and removes it again, guarded like the
// real output, so an interruption leaves no probe behind.
Result<void> Probe(const std::string& path) {
  RemoveOnInterrupt cleanup;
  Result<File> file = Fail("");
  cleanup.Create([&]() -> std::optional<std::string> {
    file = File::CreateExclusive(path, 0600);
    return file ? std::optional(path) : std::nullopt;
  });
  if (!file) return std::unexpected(file.error());
  // An empty probe, gone straight away: its close has nothing to lose.
  static_cast<void>(file->Close());
  RemoveFile(path);
  return {};
}

}  // namespace

Result<void> CheckOutputCreatable(const std::string& destination) {
  auto info = LinkStat(destination);
  if (info && IsDirMode(info->mode)) return Fail("open('" + Shown(destination) + "'): " + NotRegularText(info->mode));
  // The name itself must be one the file system takes, as the rename at the
  // end gives it to the new archive.
  if (!info) {
    if (auto named = Probe(destination); !named) return named;
  }
  return Probe(TempName(destination));
}

Result<void> ZipWithMetadata(const std::string& destination, const std::string& sourceDir,
                             const Extraction& extraction) {
  if (auto checked = CheckTree(sourceDir); !checked) return checked;
  const std::optional<SourceArchive>& source = extraction.Source;
  // Never wider than the archive it was made from.
  const std::uint32_t perms = source ? (source->Info.mode & kModePermMask) : 0666;

  // Written beside the destination and renamed over it once complete, so a
  // failure never leaves a cut-short archive under the final name.
  // An operator's interruption from its creation on takes the half-written
  // file with it; the output keeps whatever it held before.
  RemoveOnInterrupt cleanup;
  std::string temp;
  Result<File> file = Fail("");
  cleanup.Create([&]() -> std::optional<std::string> {
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp = TempName(destination);
      file = File::CreateExclusive(temp, perms);
      if (file || !LinkStat(temp)) break;  // retry only when the name was taken
    }
    return file ? std::optional(temp) : std::nullopt;
  });
  if (!file) return std::unexpected(file.error());

  Result<void> result = source ? file->SetPermissions(perms) : Result<void>{};
  if (result) {
    ZipWriter writer(*file);
    Result<void> walked = Repacker(writer, extraction).Walk(sourceDir);
    Result<void> finished = writer.Finish(source ? std::string_view(source->Comment) : std::string_view());
    result = !walked ? walked : finished;
  }
  // On disk before it replaces anything, so a crash right after the rename
  // cannot leave a truncated archive under the output's name.
  if (result) result = file->Sync();
  auto closed = file->Close();
  if (result) result = closed;
  if (result) result = RenameFile(temp, destination);
  if (!result) RemoveFile(temp);
  return result;
}

}  // namespace tarnwick::archive
