/*
 * Resolves archive entry names against a destination by text alone, without asking the file
 * system, so symbolic links are not considered. PlaceEntry joins and cleans the name first, so
 * that ".." is already resolved when IsInside compares prefixes. It then returns the full target
 * together with the path relative to the destination; EntryTarget reduces that to the target. The
 * windows flag picks the separator rules and must be the same throughout.
 */
#include "archive/zip_paths.h"

#include <algorithm>
#include <vector>

#include "platform/path_flavor.h"

namespace tarnwick::archive {

namespace {

PathFlavor Flavor(bool windows) { return windows ? PathFlavor::Windows : PathFlavor::Posix; }
bool IsSep(char c, bool windows) { return IsPathSeparator(c, Flavor(windows)); }
char Sep(bool windows) { return PreferredSeparator(Flavor(windows)); }

// "C:" in front of a Windows path stays as it is.
std::size_t VolumeLength(std::string_view path, bool windows) {
  if (windows && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return 2;
  return 0;
}

}  // namespace

std::string CleanPath(std::string_view path, bool windows) {
  const char sep = Sep(windows);
  std::size_t volume = VolumeLength(path, windows);
  std::string out;
  out.append(path.data(), volume);
  path.remove_prefix(volume);
  // Tested after the volume is removed, so "C:\a" is rooted and "C:a" is not.
  bool rooted = !path.empty() && IsSep(path[0], windows);
  std::vector<std::string_view> elements;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSep(path[i], windows)) ++i;
    std::size_t start = i;
    while (i < path.size() && !IsSep(path[i], windows)) ++i;
    std::string_view element = path.substr(start, i - start);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A kept ".." cannot be cancelled by the next one: "a/../../b" becomes "../b", while the
      // rooted "/a/../../b" becomes "/b".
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

std::string JoinPath(std::string_view base, std::string_view name, bool windows) {
  // The separator goes in even before a rooted name, so "/out" and "/etc" give "/out/etc" rather
  // than "/etc".
  std::string joined(base);
  joined += Sep(windows);
  joined += name;
  return CleanPath(joined, windows);
}

namespace {

// The cleaned destination ending in one separator: what every path strictly
// inside it begins with.
std::string DirectoryPrefix(std::string_view destination, bool windows) {
  std::string prefix = CleanPath(destination, windows);
  // A root already ends in its separator; a second one would match no cleaned path.
  if (!IsSep(prefix.back(), windows)) prefix += Sep(windows);
  return prefix;
}

}  // namespace

// The target must already be cleaned, as bytes are compared. The prefix's final separator keeps
// "/outside/x" from counting as inside "/out".
bool IsInside(std::string_view target, std::string_view destination, bool windows) {
  const std::string prefix = DirectoryPrefix(destination, windows);
  return target.size() > prefix.size() && target.starts_with(prefix);
}

std::optional<EntryPlace> PlaceEntry(std::string_view destination, std::string_view name, bool windows) {
  std::string cleaned = JoinPath(destination, name, windows);
  // Names such as "." or "a/.." land on the destination itself, reported by an empty relative
  // path.
  if (cleaned == CleanPath(destination, windows)) return EntryPlace{std::string(destination), ""};
  if (!IsInside(cleaned, destination, windows)) return std::nullopt;
  std::string target(destination);
  // The target keeps the destination's own spelling, less surplus trailing separators; the length
  // test spares the one in "/" or "C:\".
  while (!target.empty() && IsSep(target.back(), windows) && target.size() > VolumeLength(target, windows) + 1)
    target.pop_back();
  if (target.empty() || !IsSep(target.back(), windows)) target += Sep(windows);
  std::string relative = cleaned.substr(DirectoryPrefix(destination, windows).size());
  target += relative;
  // Done after the append, so the target keeps its backslashes.
  if (windows) std::replace(relative.begin(), relative.end(), '\\', '/');
  return EntryPlace{std::move(target), std::move(relative)};
}

std::optional<std::string> EntryTarget(std::string_view destination, std::string_view name, bool windows) {
  auto place = PlaceEntry(destination, name, windows);
  if (!place || place->relative.empty()) return std::nullopt;
  return std::move(place->target);
}

}  // namespace tarnwick::archive
