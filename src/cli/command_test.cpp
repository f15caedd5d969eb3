/*
 * Builds a small command tree and checks that a path joins the names from the root down, and that
 * availability comes from having something to run, directly or in a child.
 */
#include "cli/command.h"

#include <gtest/gtest.h>

namespace tarnwick::cli {
namespace {

TEST(Command, PathAndAvailability) {
  Command root("tarnwick", "root");
  auto& theme = root.AddCommand(std::make_unique<Command>("theme", "t"));
  auto& update =
      theme.AddCommand(std::make_unique<Command>("update", "u", "", [](Command&, auto, Console&) { return 0; }));
  EXPECT_EQ(update.Path(), "tarnwick theme update");
  EXPECT_TRUE(update.Available());
  EXPECT_TRUE(theme.Available());  // through its runnable child
  EXPECT_FALSE(root.AddCommand(std::make_unique<Command>("empty", "e")).Available());
}

}  // namespace
}  // namespace tarnwick::cli
