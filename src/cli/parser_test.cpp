#include "cli/parser.h"

#include <gtest/gtest.h>

namespace tarnwick::cli {
namespace {

// What a parse reports as given, by flag name.
struct GivenCase {
  std::vector<std::string> args;
  std::vector<std::string> given;
};

TEST(ParseCommandLine, ReportsTheFlagsGiven) {
  Command root("tool", "root");
  std::string host, password;
  std::int64_t hours = 0;
  bool execute = false;
  Command& run = root.AddCommand(std::make_unique<Command>("run", "r", "", [](Command&, auto, Console&) { return 0; }));
  run.AddStringFlag(host, "host", "", "h");
  run.AddIntFlag(hours, "hours", 1, "n");
  run.AddBoolFlag(execute, "execute", false, "x");
  run.AddStringFlag(password, "password", "", "p");
  run.MarkSecret("password", Secret::Whole);
  const GivenCase cases[] = {
      {{"run"}, {}},
      {{"run", "--host="}, {"host"}},  // an empty value still counts as given
      {{"run", "--hours", "2", "--host", "h", "--hours=3"}, {"hours", "host"}},
      {{"run", "--execute=false"}, {"execute"}},  // given, though it is the default
      {{"run", "--", "--host=h"}, {}},
  };
  for (const GivenCase& c : cases) {
    auto parsed = ParseCommandLine(root, c.args);
    ASSERT_TRUE(parsed) << c.args.back();
    std::vector<std::string> names;
    for (const Flag* flag : parsed->given) names.push_back(flag->name);
    EXPECT_EQ(names, c.given) << c.args.back();
  }
}

TEST(ParseCommandLine, AGivenSecretReplacesTheEarlierOne) {
  Command root("tool", "root");
  std::string password;
  Command& run = root.AddCommand(std::make_unique<Command>("run", "r", "", [](Command&, auto, Console&) { return 0; }));
  run.AddStringFlag(password, "password", "", "p");
  run.MarkSecret("password", Secret::Whole);
  std::vector<std::string> args = {"run", "--password", "a-long-first-password-on-the-heap", "--password=b"};
  auto parsed = ParseCommandLine(root, args);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(password, "b");
  ASSERT_EQ(parsed->secrets.size(), 2u);
  EXPECT_EQ(parsed->secrets[0].argument, 2u);
  EXPECT_EQ(parsed->secrets[1].argument, 3u);
  EXPECT_EQ(parsed->secrets[1].offset, 11u);
}

}  // namespace
}  // namespace tarnwick::cli
