#include "platform/file_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/file_mode.h"
#include "core/text.h"
#include "core/u8path.h"
#include "platform/host.h"

namespace tarnwick {

std::string JoinPath(std::string_view dir, std::string_view relative) {
  const PathFlavor flavor = HostPathFlavor();
  const char sep = PreferredSeparator(flavor);
  std::string out(dir);
  while (out.size() > 1 && IsPathSeparator(out.back(), flavor)) out.pop_back();
  if (relative.empty()) return out;
  if (out.empty() || !IsPathSeparator(out.back(), flavor)) out += sep;
  for (char c : relative) out += c == '/' ? sep : c;
  return out;
}

Result<std::vector<TreeEntry>> WalkTree(const std::string& root) {
  return WalkTree(root, [](std::string_view) { return true; });
}

Result<std::vector<TreeEntry>> WalkTree(const std::string& root,
                                        const std::function<bool(std::string_view name)>& keep) {
  std::vector<TreeEntry> entries;
  // Paths still to visit, the next one last: a directory's children go on in
  // reverse byte order so that they come off in byte order, before anything
  // that followed the directory.
  std::vector<std::string> pending;
  auto pushChildren = [&](const std::string& relative) -> Result<void> {
    auto names = ListDirectory(JoinPath(root, relative));
    if (!names) return std::unexpected(names.error());
    std::erase_if(*names, [&keep](const std::string& name) { return !keep(name); });
    std::ranges::sort(*names, std::greater<>());
    for (std::string& name : *names) pending.push_back(relative.empty() ? name : relative + "/" + name);
    return {};
  };
  if (auto listed = pushChildren(""); !listed) return std::unexpected(listed.error());
  while (!pending.empty()) {
    std::string relative = std::move(pending.back());
    pending.pop_back();
    auto info = LinkStat(JoinPath(root, relative));
    if (!info) return std::unexpected(info.error());
    const bool dir = (info->mode & kModeTypeMask) == kModeDir;
    entries.push_back({relative, *info});
    if (dir) {
      if (auto listed = pushChildren(relative); !listed) return std::unexpected(listed.error());
    }
  }
  return entries;
}

Result<void> CopyFileContents(const std::string& from, const std::string& to, std::uint32_t perms) {
  auto in = File::OpenRegular(from);
  if (!in) return std::unexpected(in.error());
  auto out = File::CreateTruncate(to, perms);
  if (!out) return std::unexpected(out.error());
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto n = in->Read(buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (auto written = out->WriteAll(buffer.data(), *n); !written) return written;
  }
  return out->Close();
}

Result<void> RemoveTree(const std::string& root) {
  namespace fs = std::filesystem;
  const fs::path top = U8Path(root);
  std::error_code ec;
  // Windows will not delete a read-only file, and extraction makes one of
  // every entry recorded without the owner's write bit.
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code statEc;
    auto status = it->symlink_status(statEc);
    if (!statEc && fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none)
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, statEc);
  }
  ec.clear();
  fs::remove_all(top, ec);
  if (ec) return Fail("remove('" + Shown(root) + "'): " + ec.message());
  return {};
}

}  // namespace tarnwick
