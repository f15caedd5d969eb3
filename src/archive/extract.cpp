#include <optional>
#include <vector>

#include "archive/archive.h"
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

}  // namespace

Result<MetadataMap> UnzipWithMetadata(const std::string& archivePath, const std::string& destination) {
  auto reader = ZipReader::Open(archivePath);
  if (!reader) return std::unexpected(reader.error());
  const bool windows = HostPathFlavor() == PathFlavor::Windows;
  const char sep = PathSeparator();
  MetadataMap metadata;
  metadata.reserve(reader->entries().size());
  std::vector<char> buffer(64 * 1024);

  for (CentralEntry& entry : reader->entries()) {
    FileHeader& h = entry.header;
    std::optional<std::string> joined = EntryTarget(destination, h.Name, windows);
    if (!joined) return Fail("permission denied");
    const std::string& target = *joined;
    const std::uint32_t mode = h.Mode();
    if (IsDirMode(mode)) {
      if (auto r = MakeDirectories(target, DiskDirPerms(mode)); !r) return std::unexpected(r.error());
      continue;
    }
    if (auto r = MakeDirectories(target.substr(0, target.rfind(sep)), 0755); !r) return std::unexpected(r.error());
    auto out = File::CreateTruncate(target, DiskFilePerms(mode));
    if (!out) return std::unexpected(out.error());
    auto data = reader->OpenEntry(entry);
    if (!data) return std::unexpected(data.error());
    Result<void> copied = CopyEntry(**data, *out, buffer);
    out->Close();
    data->reset();
    if (!copied) return std::unexpected(copied.error());

    ZipFileMetadata record{h.Method, h.Modified.seconds, mode, std::nullopt};
    std::string name = h.Name;
    record.HeaderCopy = std::move(h);
    metadata.insert_or_assign(std::move(name), std::move(record));
  }
  reader->Close();
  return metadata;
}

Result<std::string> CreateTempDir(std::string_view prefix) {
  std::string base = TempDirectoryBase();
  const bool windows = HostPathFlavor() == PathFlavor::Windows;
  if (base.empty() || !(base.back() == '/' || (windows && base.back() == '\\'))) base += PathSeparator();
  std::string candidate;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    candidate = base + std::string(prefix) + std::to_string(RandomUint32());
    auto made = MakeDirectory(candidate, 0700);
    if (!made) return std::unexpected(made.error());
    if (*made == MkdirOutcome::Created) return candidate;
  }
  return Fail("mkdir('" + Shown(candidate) + "'): file already exists");
}

std::expected<TempDirExtraction, TempDirFailure> UnzipWithMetadataIntoNewTempDir(const std::string& archivePath,
                                                                                 std::string_view prefix) {
  auto dir = CreateTempDir(prefix);
  if (!dir) return std::unexpected(TempDirFailure{TempDirStep::CreateDir, dir.error()});
  auto metadata = UnzipWithMetadata(archivePath, *dir);
  if (!metadata) return std::unexpected(TempDirFailure{TempDirStep::Unzip, metadata.error()});
  return TempDirExtraction{std::move(*dir), std::move(*metadata)};
}

}  // namespace tarnwick::archive
