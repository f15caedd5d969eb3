#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "archive/host_names.h"
#include "archive/zip_records.h"
#include "archive/zip_writer.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "platform/interrupt.h"

namespace tarnwick::archive {

namespace {

Result<std::vector<std::string>> SortedNames(const std::string& path) {
  auto names = ListDirectory(path);
  if (names) std::sort(names->begin(), names->end());
  return names;
}

// Depth first, names in ascending byte order, links not followed; a
// directory is visited before its contents. One path buffer grows and
// shrinks with the depth and each open directory keeps only its names, so
// memory stays linear in the tree however deep it is.
template <typename Visit>
Result<void> WalkTree(const std::string& sourceDir, Visit visit) {
  auto info = LinkStat(sourceDir);
  if (!info) return std::unexpected(info.error());
  if (!IsDirMode(info->mode)) return {};  // the source itself is never an entry
  struct Level {
    std::vector<std::string> names;
    std::size_t next = 0;
    std::size_t pathLength = 0;
    std::size_t relativeLength = 0;
  };
  std::vector<Level> open;
  std::string path = sourceDir;
  std::string relative;
  auto names = SortedNames(path);
  if (!names) return std::unexpected(names.error());
  open.push_back(Level{std::move(*names), 0, path.size(), 0});
  while (!open.empty()) {
    Level& level = open.back();
    if (level.next == level.names.size()) {
      open.pop_back();
      continue;
    }
    const std::string& name = level.names[level.next++];
    path.resize(level.pathLength);
    relative.resize(level.relativeLength);
    if (path.empty() || path.back() != PathSeparator()) path += PathSeparator();
    path += name;
    if (!relative.empty()) relative += '/';
    relative += name;
    auto child = LinkStat(path);
    if (!child) return std::unexpected(child.error());
    if (auto r = visit(path, relative, *child); !r) return r;
    if (!IsDirMode(child->mode)) continue;
    auto inner = SortedNames(path);
    if (!inner) return std::unexpected(inner.error());
    open.push_back(Level{std::move(*inner), 0, path.size(), relative.size()});
  }
  return {};
}

// Links are never followed and pipes never opened, so anything but files and
// directories is refused before the archive is begun.
Result<void> CheckTree(const std::string& sourceDir) {
  return WalkTree(sourceDir, [](const std::string& path, const std::string&, const FileInfo& info) -> Result<void> {
    const std::uint32_t type = info.mode & kModeTypeMask;
    if (type == kModeDir || type == kModeRegular) return {};
    return Fail("open('" + Shown(path) + "'): " + NotRegularText(info.mode));
  });
}

// The archive that the records came from, if any.
const SourceArchive* FindSource(const MetadataMap& metadata) {
  for (const auto& [name, record] : metadata)
    if (record.Extracted && record.Extracted->Archive) return record.Extracted->Archive.get();
  return nullptr;
}

void SetUtf8Flag(FileHeader& h) {
  Utf8Check name = DetectUtf8(h.Name), comment = DetectUtf8(h.Comment);
  if (h.NonUTF8)
    h.Flags &= static_cast<std::uint16_t>(~kFlagUtf8);
  else if ((name.require || comment.require) && name.valid && comment.valid)
    h.Flags |= kFlagUtf8;
}

// A new extended timestamp after the header's extra data, and the MS-DOS
// fields of the instant in the given zone.
void SetFreshTime(FileHeader& h, std::int64_t seconds, std::uint32_t nanos, bool local) {
  h.Modified = Instant{seconds, nanos, local};
  DosDateTime dos = ToDosDateTime(seconds, local ? LocalUtcOffset(seconds) : 0);
  h.ModifiedTime = dos.time;
  h.ModifiedDate = dos.date;
  PutU16(h.Extra, kExtTimeExtraId);
  PutU16(h.Extra, 5);
  h.Extra.push_back(1);  // modification time only
  PutU32(h.Extra, static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds) & 0xFFFFFFFF));
}

class Repacker {
 public:
  Repacker(ZipWriter& writer, const MetadataMap& metadata) : writer_(writer), metadata_(metadata) {}

  Result<void> Walk(const std::string& sourceDir) {
    return WalkTree(sourceDir, [this](const std::string& path, const std::string& relative, const FileInfo& info) {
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

  // The source archive, open, while it is still the file that was extracted.
  File* Source(const std::shared_ptr<const SourceArchive>& archive) {
    if (!archive) return nullptr;
    auto [at, fresh] = sources_.try_emplace(archive.get());
    if (fresh) {
      auto file = File::OpenRegular(archive->Path);
      if (!file) return nullptr;
      auto now = file->Stat();
      if (!now || now->size != archive->Info.size || now->mtimeSeconds != archive->Info.mtimeSeconds ||
          now->mtimeNanos != archive->Info.mtimeNanos)
        return nullptr;
      at->second = std::move(*file);
    }
    return at->second ? &*at->second : nullptr;
  }

  Result<void> AddDirectory(const std::string& relative) {
    auto found = metadata_.find(relative + "/");
    if (found == metadata_.end() || !found->second.HeaderCopy) return {};
    const ZipFileMetadata& record = found->second;
    FileHeader h = *record.HeaderCopy;
    h.Name = WrittenName(h, relative);
    if (h.Name != record.HeaderCopy->Name) SetUtf8Flag(h);
    if (record.Extracted && record.Method == h.Method) {
      if (File* source = Source(record.Extracted->Archive))
        return writer_.CopyEntry(std::move(h), *source, record.Extracted->DataOffset);
    }
    h.Method = record.Method;
    return writer_.CreateEntry(std::move(h), 0);
  }

  Result<void> AddFile(const std::string& path, const std::string& relative) {
    auto file = File::OpenRegularNoFollow(path);
    if (!file) return std::unexpected(file.error());
    auto info = file->Stat();
    if (!info) return std::unexpected(info.error());
    auto header = EntryHeader(relative, *info);
    if (!header) return std::unexpected(header.error());
    if (!*header) return {};  // copied from the source archive
    FileHeader& h = **header;
    // A small file is read whole and deflated on a worker thread while the
    // entries before it are written. One that has grown since it was
    // measured is streamed like a large one.
    std::vector<unsigned char> whole;
    if (h.Method == kMethodDeflate && info->size <= kChunkSize) {
      whole.resize(static_cast<std::size_t>(info->size) + 1);
      std::size_t used = 0;
      for (;;) {
        auto n = file->Read(whole.data() + used, whole.size() - used);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        used += *n;
        if (used == whole.size()) break;
      }
      if (used < whole.size()) {
        whole.resize(used);
        return writer_.AddWholeEntry(std::move(h), std::move(whole));
      }
    }
    if (auto r = writer_.CreateEntry(std::move(h), info->size); !r) return r;
    if (!whole.empty()) {
      if (auto w = writer_.Write(whole.data(), whole.size()); !w) return w;
    }
    for (;;) {
      auto n = file->Read(buffer_.data(), buffer_.size());
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return {};
      if (auto w = writer_.Write(buffer_.data(), *n); !w) return w;
    }
  }

  // The file's entry header, its data to follow; none when the whole entry
  // was copied from the source archive.
  Result<std::optional<FileHeader>> EntryHeader(const std::string& relative, const FileInfo& info) {
    auto found = metadata_.find(relative);
    FileHeader h;
    if (found == metadata_.end() || !found->second.HeaderCopy) {
      h.Name = relative;
      h.CreatorVersion = 20;
      h.ReaderVersion = 20;
      h.Method = kMethodDeflate;
      h.SetMode(info.mode);
      if (found == metadata_.end()) {
        SetFreshTime(h, info.mtimeSeconds, info.mtimeNanos, false);
      } else {
        const ZipFileMetadata& record = found->second;
        h.Method = record.Method;
        h.SetMode(record.Mode);
        SetFreshTime(h, record.Modified, 0, true);
      }
      SetUtf8Flag(h);
      return h;
    }

    const ZipFileMetadata& record = found->second;
    h = *record.HeaderCopy;
    h.Name = WrittenName(h, relative);
    if (h.Name != record.HeaderCopy->Name) SetUtf8Flag(h);
    // Attributes are kept as recorded, host and all, so nothing is widened;
    // only a record whose mode was changed after extraction sets them anew.
    if (record.Mode != h.Mode()) h.SetMode(record.Mode);
    const ExtractedEntry* extracted = record.Extracted ? &*record.Extracted : nullptr;
    const bool sameTime =
        extracted && info.mtimeSeconds == extracted->MtimeSeconds && info.mtimeNanos == extracted->MtimeNanos;
    if (sameTime && info.size == extracted->Size && record.Method == h.Method) {
      if (File* source = Source(extracted->Archive)) {
        if (auto r = writer_.CopyEntry(std::move(h), *source, extracted->DataOffset); !r)
          return std::unexpected(r.error());
        return std::nullopt;
      }
    }
    h.Method = record.Method;
    if (h.Method == kMethodDeflate) h.ReaderVersion = std::max<std::uint16_t>(h.ReaderVersion, 20);
    if (!sameTime) {
      // Edited: the file's own time (or, for a record that does not say how
      // extraction left the file, the recorded one), in the local zone as the
      // MS-DOS fields of archivers are, and in place in every time field
      // already there.
      const std::int64_t seconds = extracted ? info.mtimeSeconds : record.Modified;
      const std::uint32_t nanos = extracted ? info.mtimeNanos : 0;
      h.Modified = Instant{seconds, nanos, true};
      DosDateTime dos = ToDosDateTime(seconds, LocalUtcOffset(seconds));
      h.ModifiedTime = dos.time;
      h.ModifiedDate = dos.date;
      UpdateExtraTimes(h.Extra, seconds, nanos);
    }
    return h;
  }

  ZipWriter& writer_;
  const MetadataMap& metadata_;
  std::unordered_map<const SourceArchive*, std::optional<File>> sources_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

std::string TempName(const std::string& destination) {
  return destination + "." + std::to_string(RandomUint32()) + ".tmp";
}

}  // namespace

Result<void> CheckOutputCreatable(const std::string& destination) {
  if (auto info = LinkStat(destination); info && IsDirMode(info->mode))
    return Fail("open('" + Shown(destination) + "'): " + NotRegularText(info->mode));
  // Guarded like the real one, so an interruption leaves no probe behind.
  RemoveOnInterrupt cleanup;
  const std::string probe = TempName(destination);
  Result<File> file = Fail("");
  cleanup.Create([&]() -> std::optional<std::string> {
    file = File::CreateExclusive(probe, 0600);
    return file ? std::optional(probe) : std::nullopt;
  });
  if (!file) return std::unexpected(file.error());
  file->Close();
  RemoveFile(probe);
  return {};
}

Result<void> ZipWithMetadata(const std::string& destination, const std::string& sourceDir,
                             const MetadataMap& metadata) {
  if (auto checked = CheckTree(sourceDir); !checked) return checked;
  const SourceArchive* source = FindSource(metadata);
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
    Result<void> walked = Repacker(writer, metadata).Walk(sourceDir);
    Result<void> finished = writer.Finish(source ? std::string_view(source->Comment) : std::string_view());
    result = !walked ? walked : finished;
  }
  // On disk before it replaces anything, so a crash right after the rename
  // cannot leave a truncated archive under the output's name.
  if (result) result = file->Sync();
  file->Close();
  if (result) result = RenameFile(temp, destination);
  if (!result) RemoveFile(temp);
  return result;
}

}  // namespace tarnwick::archive
