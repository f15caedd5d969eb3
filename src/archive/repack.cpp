#include <algorithm>
#include <vector>

#include "archive/archive.h"
#include "archive/zip_writer.h"
#include "platform/fs.h"

namespace tarnwick::archive {

namespace {

class Repacker {
 public:
  Repacker(ZipWriter& writer, const MetadataMap& metadata) : writer_(writer), metadata_(metadata) {}

  // Depth first, names in ascending byte order, links not followed.
  Result<void> Walk(const std::string& path, const std::string& relative) {
    auto info = LinkStat(path);
    if (!info) return std::unexpected(info.error());
    if (!IsDirMode(info->mode)) {
      if (relative.empty()) return {};  // the source itself is never an entry
      return AddFile(path, relative, *info);
    }
    auto names = ListDirectory(path);
    if (!names) return std::unexpected(names.error());
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
      std::string child = path;
      if (child.back() != PathSeparator()) child += PathSeparator();
      child += name;
      if (auto r = Walk(child, relative.empty() ? name : relative + "/" + name); !r) return r;
    }
    return {};
  }

 private:
  Result<void> AddFile(const std::string& path, const std::string& relative, const FileInfo& info) {
    FileHeader h;
    auto found = metadata_.find(relative);
    if (found != metadata_.end() && found->second.HeaderCopy) {
      h = *found->second.HeaderCopy;
      h.Name = relative;
    } else {
      h.Name = relative;
      h.UncompressedSize64 = info.size;
      h.UncompressedSize = info.size >= 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(info.size);
      h.Modified = Instant{info.mtimeSeconds, info.mtimeNanos, false};
      h.SetMode(info.mode);
      h.Method = kMethodDeflate;
    }
    if (found != metadata_.end()) {
      h.Method = found->second.Method;
      h.SetMode(found->second.Mode);
      h.Modified = Instant{found->second.Modified, 0, true};
    }
    if (auto r = writer_.CreateEntry(std::move(h)); !r) return r;
    auto file = File::OpenRead(path);
    if (!file) return std::unexpected(file.error());
    for (;;) {
      auto n = file->Read(buffer_.data(), buffer_.size());
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return {};
      if (auto w = writer_.Write(buffer_.data(), *n); !w) return w;
    }
  }

  ZipWriter& writer_;
  const MetadataMap& metadata_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

}  // namespace

Result<void> ZipWithMetadata(const std::string& destination, const std::string& sourceDir,
                             const MetadataMap& metadata) {
  // Written beside the destination and renamed over it once complete, so a
  // failure never leaves a cut-short archive under the final name.
  std::string temp;
  Result<File> file = Fail("");
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = destination + "." + std::to_string(RandomUint32()) + ".tmp";
    file = File::CreateExclusive(temp, 0666);
    if (file || !LinkStat(temp)) break;  // retry only when the name was taken
  }
  if (!file) return std::unexpected(file.error());

  ZipWriter writer(*file);
  Result<void> walked = Repacker(writer, metadata).Walk(sourceDir, "");
  Result<void> finished = writer.Finish();
  Result<void> result = !walked ? walked : finished;
  // On disk before it replaces anything, so a crash right after the rename
  // cannot leave a truncated archive under the output's name.
  if (result) result = file->Sync();
  file->Close();
  if (result) result = RenameFile(temp, destination);
  if (!result) RemoveFile(temp);
  return result;
}

}  // namespace tarnwick::archive
