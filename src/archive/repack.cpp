#include <algorithm>
#include <vector>

#include "archive/archive.h"
#include "archive/zip_writer.h"
#include "platform/fs.h"
#include "platform/interrupt.h"

namespace tarnwick::archive {

namespace {

class Repacker {
 public:
  Repacker(ZipWriter& writer, const MetadataMap& metadata) : writer_(writer), metadata_(metadata) {}

  // Depth first, names in ascending byte order, links not followed. One path
  // buffer grows and shrinks with the depth and each open directory keeps
  // only its names, so memory stays linear in the tree however deep it is.
  Result<void> Walk(const std::string& sourceDir) {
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
      if (!IsDirMode(child->mode)) {
        if (auto r = AddFile(path, relative, *child); !r) return r;
        continue;
      }
      auto inner = SortedNames(path);
      if (!inner) return std::unexpected(inner.error());
      open.push_back(Level{std::move(*inner), 0, path.size(), relative.size()});
    }
    return {};
  }

 private:
  static Result<std::vector<std::string>> SortedNames(const std::string& path) {
    auto names = ListDirectory(path);
    if (names) std::sort(names->begin(), names->end());
    return names;
  }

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
  // An operator's interruption from here on takes the half-written file
  // with it; the output keeps whatever it held before.
  RemoveOnInterrupt cleanup(temp);

  ZipWriter writer(*file);
  Result<void> walked = Repacker(writer, metadata).Walk(sourceDir);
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
