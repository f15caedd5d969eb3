#include "commands/theme_plan.h"

#include <gtest/gtest.h>

namespace tarnwick::commands {
namespace {

// Each row of the comparison, for one path "public/x": which versions exist
// (a letter names the content; empty: none there) and what the apply does.
TEST(ThemePlan, EachRowOfTheComparison) {
  const struct {
    const char* what;
    std::string base, theme, release;
    PathAction action;
    ConflictKind conflict;
  } cases[] = {
      {"left as taken, the vendor changed it", "a", "a", "b", PathAction::Kept, ConflictKind::None},
      {"left as taken, the vendor removed it", "a", "a", "", PathAction::Kept, ConflictKind::None},
      {"changed in the theme only", "a", "t", "a", PathAction::Applied, ConflictKind::None},
      {"changed on both sides", "a", "t", "b", PathAction::Conflict, ConflictKind::BothChanged},
      {"changed alike on both sides", "a", "t", "t", PathAction::Kept, ConflictKind::None},
      {"added in the theme", "", "t", "", PathAction::Added, ConflictKind::None},
      {"added on both sides", "", "t", "b", PathAction::Conflict, ConflictKind::AddedOnBothSides},
      {"added alike on both sides", "", "t", "t", PathAction::Kept, ConflictKind::None},
      {"changed in the theme, gone from the release", "a", "t", "", PathAction::Conflict,
       ConflictKind::GoneFromRelease},
      {"deleted from the theme", "a", "", "b", PathAction::Kept, ConflictKind::None},
      {"deleted from the theme and the release", "a", "", "", PathAction::Kept, ConflictKind::None},
  };
  auto digests = [](const std::string& content) {
    FileDigests d;
    if (!content.empty()) d["public/x"] = content;
    return d;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool force : {false, true}) {
      auto plan = PlanThemeApply(digests(c.base), digests(c.theme), digests(c.release), force);
      ASSERT_EQ(plan.size(), 1u);
      EXPECT_EQ(plan[0].path, "public/x");
      const PathAction expected = force && c.action == PathAction::Conflict ? PathAction::Forced : c.action;
      EXPECT_EQ(plan[0].action, expected) << force;
      EXPECT_EQ(plan[0].conflict, c.conflict);
    }
  }
}

TEST(ThemePlan, EveryPathOfTheBaseAndTheThemeInByteOrder) {
  FileDigests base = {{"templates/a.html", "1"}, {"public/b.css", "2"}};
  FileDigests theme = {{"public/B.css", "3"}, {"public/b.css", "2"}};
  FileDigests release = {{"public/only-in-release.css", "4"}};
  auto plan = PlanThemeApply(base, theme, release, false);
  std::vector<std::string> paths;
  paths.reserve(plan.size());
  for (const auto& p : plan) paths.push_back(p.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"public/B.css", "public/b.css", "templates/a.html"}));
}

}  // namespace
}  // namespace tarnwick::commands
