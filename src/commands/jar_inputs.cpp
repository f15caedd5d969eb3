#include "commands/jar_inputs.h"

#include <algorithm>
#include <string_view>

#include "core/file_mode.h"
#include "core/text.h"
#include "platform/file_tree.h"
#include "platform/host.h"
#include "platform/path_flavor.h"

namespace tarnwick::commands {
namespace {

bool IsDir(const FileInfo& info) { return (info.mode & kModeTypeMask) == kModeDir; }
bool IsRegular(const FileInfo& info) { return (info.mode & kModeTypeMask) == kModeRegular; }

Error Refusal(const std::string& path, const FileInfo& info) {
  return Error{"open('" + Shown(path) + "'): " + NotRegularText(info.mode)};
}

}  // namespace

Result<void> CheckJarToolReads(const std::string& base, const std::string& path) {
  const PathFlavor flavor = HostPathFlavor();
  // Each element after base, so a linked folder on the way is caught too.
  std::size_t at = base.size();
  while (at < path.size() && IsPathSeparator(path[at], flavor)) ++at;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsPathSeparator(path[end], flavor)) ++end;
    const std::string prefix = path.substr(0, end);
    auto info = LinkStat(prefix);
    if (!info) return {};
    const bool last = end >= path.size();
    if (!IsDir(*info)) {
      if (IsRegular(*info)) return {};
      return std::unexpected(Refusal(prefix, *info));
    }
    if (last) break;
    at = end;
    while (at < path.size() && IsPathSeparator(path[at], flavor)) ++at;
  }
  auto top = LinkStat(path);
  if (!top || !IsDir(*top)) return {};
  auto entries = WalkTree(path);
  if (!entries) return std::unexpected(entries.error());
  for (const TreeEntry& entry : *entries) {
    if (IsDir(entry.info) || IsRegular(entry.info)) continue;
    return std::unexpected(Refusal(JoinPath(path, entry.relative), entry.info));
  }
  return {};
}

std::vector<std::string> DeletedFrontendFiles(const archive::MetadataMap& frontend, const std::string& frontendDir) {
  std::vector<std::string> deleted;
  for (const auto& [name, record] : frontend) {
    const std::string_view view = name;
    if (view.ends_with('/') || (!view.starts_with("public/") && !view.starts_with("templates/"))) continue;
    if (!LinkStat(JoinPath(frontendDir, name))) deleted.push_back(name);
  }
  std::ranges::sort(deleted);
  return deleted;
}

}  // namespace tarnwick::commands
