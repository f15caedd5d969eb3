/*
 * Turns an entry name into the path it is written to and refuses names that would leave the
 * destination, working on strings alone. PlaceEntry cleans the joined path, tests it against the
 * cleaned destination, then hangs the cleaned remainder on the destination as the caller spelled
 * it. EntryTarget narrows that to names that denote something below the destination.
 */
#include "archive/names/zip_paths.h"

#include <algorithm>
#include <vector>

namespace tarnwick::archive {

namespace {

// "C:" in front of a Windows path stays as it is.
std::size_t VolumeLength(std::string_view path, PathFlavor flavor) {
  if (flavor == PathFlavor::Windows && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return 2;
  return 0;
}

}  // namespace

std::string CleanPath(std::string_view path, PathFlavor flavor) {
  const char sep = PreferredSeparator(flavor);
  std::size_t volume = VolumeLength(path, flavor);
  std::string out;
  out.append(path.data(), volume);
  path.remove_prefix(volume);
  bool rooted = !path.empty() && IsPathSeparator(path[0], flavor);
  std::vector<std::string_view> elements;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsPathSeparator(path[i], flavor)) ++i;
    std::size_t start = i;
    while (i < path.size() && !IsPathSeparator(path[i], flavor)) ++i;
    std::string_view element = path.substr(start, i - start);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." with nothing to remove is kept in a relative path, and the next ".." does not
      // remove it: "a/../../b" gives "../b", while "/a/../../b" gives "/b".
      if (!elements.empty() && elements.back() != "..")
        elements.pop_back();
      else if (!rooted)
        elements.push_back(element);
      continue;
    }
    elements.push_back(element);
  }
  std::size_t length = out.size() + (rooted ? 1 : 0);
  for (std::string_view element : elements) length += element.size() + 1;
  out.reserve(length);
  if (rooted) out.push_back(sep);
  for (std::size_t k = 0; k < elements.size(); ++k) {
    if (k) out.push_back(sep);
    out.append(elements[k].data(), elements[k].size());
  }
  if (out.empty()) out.push_back('.');
  return out;
}

// An absolute name stays below the base, because its leading slash merges with the separator added
// here: "/out" and "/etc/x" give "/out/etc/x".
std::string JoinPath(std::string_view base, std::string_view name, PathFlavor flavor) {
  std::string joined(base);
  joined += PreferredSeparator(flavor);
  joined += name;
  return CleanPath(joined, flavor);
}

namespace {

// The cleaned destination ending in one separator: what every path strictly
// inside it begins with.
std::string DirectoryPrefix(std::string_view destination, PathFlavor flavor) {
  std::string prefix = CleanPath(destination, flavor);
  // The closing separator keeps "/outer/x" from counting as inside "/out". A root such as "/"
  // already ends in one, and no cleaned path begins with two.
  if (!IsPathSeparator(prefix.back(), flavor)) prefix += PreferredSeparator(flavor);
  return prefix;
}

}  // namespace

bool IsInside(std::string_view target, std::string_view destination, PathFlavor flavor) {
  const std::string prefix = DirectoryPrefix(destination, flavor);
  return target.size() > prefix.size() && target.starts_with(prefix);
}

std::optional<EntryPlace> PlaceEntry(std::string_view destination, std::string_view name, PathFlavor flavor) {
  std::string cleaned = JoinPath(destination, name, flavor);
  if (cleaned == CleanPath(destination, flavor)) return EntryPlace{std::string(destination), ""};
  if (!IsInside(cleaned, destination, flavor)) return std::nullopt;
  std::string target(destination);
  // Trailing separators go, but the one that makes a root stays, as in "/" or "C:\".
  while (!target.empty() && IsPathSeparator(target.back(), flavor) && target.size() > VolumeLength(target, flavor) + 1)
    target.pop_back();
  if (target.empty() || !IsPathSeparator(target.back(), flavor)) target += PreferredSeparator(flavor);
  // IsInside has shown that cleaned begins with this prefix, so the cut falls where the entry's
  // own path starts.
  std::string relative = cleaned.substr(DirectoryPrefix(destination, flavor).size());
  // Done before the slashes are turned, so the target keeps the platform's separator.
  target += relative;
  if (flavor == PathFlavor::Windows) std::replace(relative.begin(), relative.end(), '\\', '/');
  return EntryPlace{std::move(target), std::move(relative)};
}

std::optional<std::string> EntryTarget(std::string_view destination, std::string_view name, PathFlavor flavor) {
  auto place = PlaceEntry(destination, name, flavor);
  if (!place || place->relative.empty()) return std::nullopt;
  return std::move(place->target);
}

}  // namespace tarnwick::archive
