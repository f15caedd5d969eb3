#include "cli/suggest.h"

#include <gtest/gtest.h>

namespace tarnwick::cli {
namespace {

TEST(Levenshtein, CountsByteEdits) {
  EXPECT_EQ(Levenshtein("", ""), 0u);
  EXPECT_EQ(Levenshtein("theme", "theme"), 0u);
  EXPECT_EQ(Levenshtein("theme", "them"), 1u);
  EXPECT_EQ(Levenshtein("theme", "tehme"), 2u);
  EXPECT_EQ(Levenshtein("kitten", "sitting"), 3u);
  EXPECT_EQ(Levenshtein("", "abc"), 3u);
}

TEST(SuggestCommands, DistancePrefixAndAvailability) {
  auto noop = [](Command&, std::span<const std::string>, Console&) { return 0; };
  Command root("tarnwick", "r");
  root.AddCommand(std::make_unique<Command>("restore-agents", "", "", noop));
  auto& theme = root.AddCommand(std::make_unique<Command>("theme", ""));
  theme.AddCommand(std::make_unique<Command>("update", "", "", noop));
  root.AddCommand(std::make_unique<Command>("help", "", "", noop)).isHelpCommand = true;
  root.AddCommand(std::make_unique<Command>("hidden-thing", "", "", noop)).hidden = true;
  root.AddCommand(std::make_unique<Command>("completion", ""))
      .AddCommand(std::make_unique<Command>("bash", "", "", noop));

  using V = std::vector<std::string>;
  EXPECT_EQ(SuggestCommands(root, "restore"), V{"restore-agents"});  // prefix
  EXPECT_EQ(SuggestCommands(root, "Theme"), V{"theme"});             // case folded
  EXPECT_EQ(SuggestCommands(root, "thmee"), V{"theme"});             // distance 2
  EXPECT_EQ(SuggestCommands(root, "update"), V{});
  EXPECT_EQ(SuggestCommands(root, "help"), V{});  // never offered
  EXPECT_EQ(SuggestCommands(root, "hidden"), V{});
  EXPECT_EQ(SuggestCommands(root, ""), (V{"restore-agents", "theme", "completion"}));
  EXPECT_EQ(SuggestCommands(root, "comp"), V{"completion"});
}

}  // namespace
}  // namespace tarnwick::cli
