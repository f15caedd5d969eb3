#pragma once
// What applying a kept theme does with each path, from three versions of it:
// the base the theme was taken from, the theme's own and the new release's.
// The vendor's changes survive wherever the operator left a file as taken.

#include <string>
#include <string_view>
#include <vector>

#include "commands/theme_base.h"

namespace tarnwick::commands {

enum class PathAction {
  Applied,   // changed in the theme only: the theme's file replaces the release's
  Added,     // the theme's own file, at a path the release has no file
  Kept,      // the release's file stays (or its absence)
  Conflict,  // changed on both sides; stops the apply
  Forced,    // a conflict where the theme's file is applied all the same
};

// Where a conflict comes from, for the operator.
enum class ConflictKind {
  None,
  BothChanged,       // theme and release changed it, differently
  GoneFromRelease,   // changed in the theme, no longer in the release
  AddedOnBothSides,  // added in the theme, and the release has its own
};

struct PlannedPath {
  std::string path;
  PathAction action = PathAction::Kept;
  ConflictKind conflict = ConflictKind::None;
};

// Every path of the base or the theme, in byte order. With force, conflicts
// are planned as Forced.
std::vector<PlannedPath> PlanThemeApply(const FileDigests& base, const FileDigests& theme, const FileDigests& release,
                                        bool force);

// The word for the action in listings: "applied", "added", "kept",
// "conflict", "forced".
std::string_view ActionWord(PathAction action);

// What changed on which side, as a listing says it.
std::string_view ConflictText(ConflictKind kind);

// Whether the theme's file goes over the release's.
inline bool CopiesThemeFile(PathAction action) {
  return action == PathAction::Applied || action == PathAction::Added || action == PathAction::Forced;
}

}  // namespace tarnwick::commands
