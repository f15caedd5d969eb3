#include "commands/theme_plan.h"

#include <set>

namespace tarnwick::commands {
namespace {

const std::string* Find(const FileDigests& digests, const std::string& path) {
  auto it = digests.find(path);
  return it == digests.end() ? nullptr : &it->second;
}

PlannedPath Plan(const std::string& path, const std::string* base, const std::string* theme,
                 const std::string* release) {
  auto conflict = [&](ConflictKind kind) { return PlannedPath{path, PathAction::Conflict, kind}; };
  auto act = [&](PathAction action) { return PlannedPath{path, action, ConflictKind::None}; };
  // Deleted from the theme, or left as taken: the release decides.
  if (!theme || (base && *theme == *base)) return act(PathAction::Kept);
  // Both sides came to the same file: the release's entry already holds it.
  if (release && *release == *theme) return act(PathAction::Kept);
  if (!base) return release ? conflict(ConflictKind::AddedOnBothSides) : act(PathAction::Added);
  if (!release) return conflict(ConflictKind::GoneFromRelease);
  if (*release == *base) return act(PathAction::Applied);
  return conflict(ConflictKind::BothChanged);
}

}  // namespace

std::vector<PlannedPath> PlanThemeApply(const FileDigests& base, const FileDigests& theme, const FileDigests& release,
                                        bool force) {
  std::set<std::string> paths;
  for (const auto& [path, digest] : base) paths.insert(path);
  for (const auto& [path, digest] : theme) paths.insert(path);
  std::vector<PlannedPath> plan;
  for (const std::string& path : paths) {
    PlannedPath planned = Plan(path, Find(base, path), Find(theme, path), Find(release, path));
    if (force && planned.action == PathAction::Conflict) planned.action = PathAction::Forced;
    plan.push_back(std::move(planned));
  }
  return plan;
}

std::string_view ActionWord(PathAction action) {
  switch (action) {
    case PathAction::Applied:
      return "applied";
    case PathAction::Added:
      return "added";
    case PathAction::Kept:
      return "kept";
    case PathAction::Conflict:
      return "conflict";
    case PathAction::Forced:
      return "forced";
  }
  return "";
}

std::string_view ConflictText(ConflictKind kind) {
  switch (kind) {
    case ConflictKind::None:
      break;
    case ConflictKind::BothChanged:
      return "changed in the theme and in the release";
    case ConflictKind::GoneFromRelease:
      return "changed in the theme, no longer in the release";
    case ConflictKind::AddedOnBothSides:
      return "added in the theme, and the release has its own";
  }
  return "";
}

}  // namespace tarnwick::commands
