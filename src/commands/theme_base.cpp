#include "commands/theme_base.h"

#include <algorithm>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/theme_tree.h"
#include "core/file_mode.h"
#include "core/sha256.h"
#include "core/text.h"
#include "platform/file_tree.h"
#include "platform/fs.h"

namespace tarnwick::commands {
namespace {

using Json = nlohmann::json;

bool IsDigest(std::string_view text) {
  return text.size() == 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A path as the theme's files are named: below one of the two folders, with
// no element that could lead elsewhere.
bool IsThemePath(std::string_view path) {
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  if (std::ranges::find(kThemeFolders, path.substr(0, slash)) == std::end(kThemeFolders)) return false;
  std::string_view rest = path.substr(slash + 1);
  while (true) {
    const std::size_t next = rest.find('/');
    const std::string_view element = rest.substr(0, next);
    if (element.empty() || element == "." || element == "..") return false;
    if (next == std::string_view::npos) return true;
    rest = rest.substr(next + 1);
  }
}

// The parser's own wording, without its "[json.exception...] " tag.
std::string ParserText(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with('[')) {
    if (const std::size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

Result<std::string> FormatThemeBase(const ThemeBase& base) {
  Json files = Json::object();
  for (const auto& [path, digest] : base.files) files[path] = digest;
  const Json manifest = {{"distribution", base.distribution}, {"frontend", base.frontend}, {"files", files}};
  try {
    return manifest.dump(2) + "\n";
  } catch (const Json::exception& e) {
    return Fail("cannot be written: " + ParserText(e));
  }
}

Result<ThemeBase> ParseThemeBase(std::string_view text) {
  // The parser keeps the last of two equal names; the manifest would then
  // say less than it seems to, so a name given twice is refused.
  std::vector<std::set<std::string>> names;
  std::optional<std::string> twice;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) names.emplace_back();
    if (event == Json::parse_event_t::object_end && !names.empty()) names.pop_back();
    if (event == Json::parse_event_t::key && !names.empty() && !names.back().insert(parsed.get<std::string>()).second &&
        !twice)
      twice = parsed.get<std::string>();
    return true;
  };
  Json manifest;
  try {
    manifest = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::exception& e) {
    return Fail("does not parse: " + ParserText(e));
  }
  if (twice) return Fail("names " + Shown(*twice) + " twice");
  const char* shape = "is not an object of \"distribution\", \"frontend\" (texts) and \"files\" (path: SHA-256)";
  if (!manifest.is_object()) return Fail(shape);
  ThemeBase base;
  const auto distribution = manifest.find("distribution");
  const auto frontend = manifest.find("frontend");
  const auto files = manifest.find("files");
  if (distribution == manifest.end() || !distribution->is_string() || frontend == manifest.end() ||
      !frontend->is_string() || files == manifest.end() || !files->is_object())
    return Fail(shape);
  base.distribution = distribution->get<std::string>();
  base.frontend = frontend->get<std::string>();
  for (const auto& [path, digest] : files->items()) {
    if (!IsThemePath(path)) return Fail("names " + Shown(path) + ", which is not a file below public/ or templates/");
    if (!digest.is_string() || !IsDigest(digest.get<std::string>()))
      return Fail("gives " + Shown(path) + " a SHA-256 that is not 64 lowercase hexadecimal digits");
    base.files[path] = digest.get<std::string>();
  }
  return base;
}

Result<std::optional<ThemeBase>> ReadThemeBase(const std::string& themeDir) {
  const std::string path = JoinPath(themeDir, kThemeBaseFile);
  auto info = LinkStat(path);
  if (!info) {
    auto kind = StatFollowing(path);
    if (kind && *kind == PathKind::Missing) return std::nullopt;
    return std::unexpected(info.error());
  }
  if ((info->mode & kModeTypeMask) != kModeRegular) return Fail(QuotedPath(path) + " " + NotRegularText(info->mode));
  auto file = File::OpenRegularNoFollow(path);
  if (!file) return std::unexpected(file.error());
  std::string text;
  char buffer[8192];
  while (true) {
    auto got = file->Read(buffer, sizeof buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    text.append(buffer, *got);
  }
  auto base = ParseThemeBase(text);
  if (!base) return Fail(QuotedPath(path) + " " + base.error().message);
  return std::optional<ThemeBase>(std::move(*base));
}

Result<void> WriteThemeBase(const std::string& themeDir, const ThemeBase& base) {
  const std::string path = JoinPath(themeDir, kThemeBaseFile);
  auto text = FormatThemeBase(base);
  if (!text) return Fail(QuotedPath(path) + " " + text.error().message);
  std::optional<File> file;
  std::string temp;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temp = JoinPath(themeDir, ".theme-base" + std::to_string(RandomUint32()) + ".tmp");
    auto made = File::CreateNew(temp, 0644);
    if (!made) return std::unexpected(made.error());
    if (*made) file = std::move(**made);
  }
  if (!file) return Fail("open(" + QuotedPath(JoinPath(themeDir, ".theme-base")) + "...): no free name");
  auto written = file->WriteAll(text->data(), text->size());
  if (written) written = file->Sync();
  if (auto closed = file->Close(); written && !closed) written = closed;
  if (written) written = RenameFile(temp, path);
  if (!written) RemoveFile(temp);
  return written;
}

Result<std::string> DigestFile(const std::string& path) {
  auto file = File::OpenRegularNoFollow(path);
  if (!file) return std::unexpected(file.error());
  Sha256 sha;
  std::vector<char> buffer(1 << 16);
  while (true) {
    auto got = file->Read(buffer.data(), buffer.size());
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    sha.Update(buffer.data(), *got);
  }
  return sha.FinishHex();
}

Result<FileDigests> DigestThemeTree(const ThemeTree& tree, const std::string& themeDir) {
  FileDigests digests;
  for (const std::string& file : tree.files) {
    auto digest = DigestFile(JoinPath(themeDir, file));
    if (!digest) return std::unexpected(digest.error());
    digests[file] = std::move(*digest);
  }
  return digests;
}

Result<FileDigests> DigestThemeFolders(const std::string& dir) {
  FileDigests digests;
  for (std::string_view folderName : kThemeFolders) {
    const std::string folder(folderName);
    const std::string top = JoinPath(dir, folder);
    auto info = LinkStat(top);
    if (!info || (info->mode & kModeTypeMask) != kModeDir) continue;
    auto entries = WalkTree(top);
    if (!entries) return std::unexpected(entries.error());
    for (const TreeEntry& entry : *entries) {
      if ((entry.info.mode & kModeTypeMask) != kModeRegular) continue;
      const std::string relative = folder + "/" + entry.relative;
      auto digest = DigestFile(JoinPath(dir, relative));
      if (!digest) return std::unexpected(digest.error());
      digests[relative] = std::move(*digest);
    }
  }
  return digests;
}

}  // namespace tarnwick::commands
