#include "archive/zip_paths.h"

#include <algorithm>
#include <vector>

namespace tarnwick::archive {

namespace {

bool IsSep(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

// "C:" in front of a Windows path stays as it is.
std::size_t VolumeLength(std::string_view path, bool windows) {
  if (windows && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return 2;
  return 0;
}

}  // namespace

std::string CleanPath(std::string_view path, bool windows) {
  const char sep = windows ? '\\' : '/';
  std::size_t volume = VolumeLength(path, windows);
  std::string out;
  out.append(path.data(), volume);
  path.remove_prefix(volume);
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
  std::string joined(base);
  joined += windows ? '\\' : '/';
  joined += name;
  return CleanPath(joined, windows);
}

bool IsInside(std::string_view target, std::string_view destination, bool windows) {
  std::string prefix = CleanPath(destination, windows);
  if (!IsSep(prefix.back(), windows)) prefix += windows ? '\\' : '/';
  return target.size() > prefix.size() && target.substr(0, prefix.size()) == prefix;
}

std::optional<EntryPlace> PlaceEntry(std::string_view destination, std::string_view name, bool windows) {
  std::string cleaned = JoinPath(destination, name, windows);
  std::string prefix = CleanPath(destination, windows);
  if (cleaned == prefix) return EntryPlace{std::string(destination), ""};
  if (!IsSep(prefix.back(), windows)) prefix += windows ? '\\' : '/';
  if (cleaned.size() <= prefix.size() || cleaned.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string target(destination);
  while (!target.empty() && IsSep(target.back(), windows) && target.size() > VolumeLength(target, windows) + 1)
    target.pop_back();
  if (target.empty() || !IsSep(target.back(), windows)) target += windows ? '\\' : '/';
  std::string relative = cleaned.substr(prefix.size());
  target += relative;
  if (windows) std::replace(relative.begin(), relative.end(), '\\', '/');
  return EntryPlace{std::move(target), std::move(relative)};
}

std::optional<std::string> EntryTarget(std::string_view destination, std::string_view name, bool windows) {
  auto place = PlaceEntry(destination, name, windows);
  if (!place || place->relative.empty()) return std::nullopt;
  return std::move(place->target);
}

}  // namespace tarnwick::archive
