// From the command line to the values the run functions receive.

#include "commands/root.h"

#include <gtest/gtest.h>

#include "capture_console.h"
#include "cli/parser.h"
#include "commands/restore_agents.h"
#include "commands/theme_update.h"

namespace tarnwick::commands {
namespace {

struct Parsed {
  std::string command;  // path of the command to run, empty when none
  std::vector<std::string> args;
  std::string err;
  // What the run function received, when the command was run.
  RestoreSettings restore;
  ThemeUpdateFlags update;
};

// Parses against the real commands with runs that keep the values they
// receive, and runs the selected command.
Parsed Parse(std::vector<std::string> args) {
  Parsed p;
  cli::Command root("tarnwick", "root");
  root.AddCommand(NewRestoreAgentsCommand([&p](RestoreSettings& settings, Console&) {
    p.restore = settings;
    return 0;
  }));
  root.AddCommand(NewThemeCommand({[&p](const ThemeUpdateFlags& flags, Console&) {
                                     p.update = flags;
                                     return 0;
                                   },
                                   nullptr}));
  auto parsed = cli::ParseCommandLine(root, args);
  if (!parsed) {
    p.err = std::string(parsed.error().message.view());
    return p;
  }
  p.args = parsed->args;
  if (parsed->command) {
    p.command = parsed->command->Path();
    testing::CaptureConsole console;
    parsed->command->Run(parsed->args, console);
  }
  return p;
}

std::vector<std::string> Restore(std::vector<std::string> extra) {
  std::vector<std::string> args = {"restore-agents",
                                   "--oracle-host",
                                   "db.example",
                                   "--oracle-user=scott",
                                   "--oracle-password",
                                   "-tiger",
                                   "--oracle-service-name=ORCL",
                                   "--dunmoor-url=https://d.example",
                                   "--dunmoor-username=admin",
                                   "--dunmoor-password=pw"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(Wiring, RestoreAgentsFlagsReachTheRun) {
  Parsed p = Parse(Restore({"--hours", "010", "--oracle-port=0x_5F1", "pos1", "--execute"}));
  const RestoreSettings& f = p.restore;
  ASSERT_EQ(p.err, "");
  EXPECT_EQ(p.command, "tarnwick restore-agents");
  EXPECT_EQ(p.args, std::vector<std::string>{"pos1"});
  EXPECT_EQ(f.hours, 8);
  EXPECT_EQ(f.oracle.port, 0x5F1);
  EXPECT_TRUE(f.execute);
  EXPECT_EQ(f.oracle.host, "db.example");
  EXPECT_EQ(f.oracle.user, "scott");
  EXPECT_EQ(f.oracle.password, "-tiger");  // the next word is a value even with a dash
  EXPECT_EQ(f.oracle.serviceName, "ORCL");
  EXPECT_EQ(f.dunmoorUrl, "https://d.example");
  EXPECT_EQ(f.dunmoorUsername, "admin");
  EXPECT_EQ(f.dunmoorPassword, "pw");
}

TEST(Wiring, TheStructuredOutputFlagsReachTheRun) {
  Parsed given = Parse(Restore({"--log-file", "run.log", "--output=json", "--only", "101,102"}));
  ASSERT_EQ(given.err, "");
  EXPECT_EQ(given.restore.logFile, "run.log");
  EXPECT_EQ(given.restore.output, "json");
  EXPECT_EQ(given.restore.only, "101,102");

  Parsed none = Parse(Restore({}));
  ASSERT_EQ(none.err, "");
  EXPECT_EQ(none.restore.logFile, std::nullopt);
  EXPECT_EQ(none.restore.output, "text");
  EXPECT_EQ(none.restore.only, std::nullopt);
}

TEST(Wiring, DefaultsAndValueForms) {
  Parsed p = Parse(Restore({}));
  const RestoreSettings& f = p.restore;
  ASSERT_EQ(p.err, "");
  EXPECT_EQ(f.hours, 1);
  EXPECT_EQ(f.oracle.port, 1521);
  EXPECT_FALSE(f.execute);

  const struct {
    std::vector<std::string> extra;
    std::int64_t hours;
    bool execute;
    std::vector<std::string> args;
  } cases[] = {
      {{"--hours", "0x18"}, 24, false, {}},
      {{"--hours", "-5"}, -5, false, {}},
      {{"--hours=1_000", "--hours", "2"}, 2, false, {}},  // last occurrence wins
      {{"--execute", "false"}, 1, true, {"false"}},       // a boolean never takes the next word
      {{"--execute=false"}, 1, false, {}},
      {{"--execute=T", "--execute=0"}, 1, false, {}},
      {{"--", "--hours=5", "--execute"}, 1, false, {"--hours=5", "--execute"}},
  };
  for (const auto& c : cases) {
    Parsed q = Parse(Restore(c.extra));
    ASSERT_EQ(q.err, "") << c.extra[0];
    EXPECT_EQ(q.restore.hours, c.hours) << c.extra[0];
    EXPECT_EQ(q.restore.execute, c.execute) << c.extra[0];
    EXPECT_EQ(q.args, c.args) << c.extra[0];
  }
}

TEST(Wiring, EmptyValueSatisfiesRequired) {
  Parsed p = Parse({"restore-agents", "--oracle-host=", "--oracle-user", "", "--oracle-password=",
                    "--oracle-service-name=", "--dunmoor-url=", "--dunmoor-username=", "--dunmoor-password="});
  ASSERT_EQ(p.err, "");
  EXPECT_EQ(p.command, "tarnwick restore-agents");
  EXPECT_EQ(p.restore.oracle.host, "");
}

TEST(Wiring, ThemeUpdateJarPath) {
  Parsed p = Parse({"theme", "update", "--jar-path", "C:\\dist\\dunmoor dedicated.zip", "extra"});
  ASSERT_EQ(p.err, "");
  EXPECT_EQ(p.command, "tarnwick theme update");
  EXPECT_EQ(p.args, std::vector<std::string>{"extra"});
  EXPECT_EQ(p.update.jarPath, "C:\\dist\\dunmoor dedicated.zip");
  EXPECT_FALSE(p.update.apply);
}

TEST(Wiring, ThemeUpdateApplyGivenOrNot) {
  const struct {
    std::vector<std::string> extra;
    std::optional<std::string> apply;
  } cases[] = {
      {{}, std::nullopt},
      {{"--apply="}, ""},  // given at all, even empty, it replaces the prompt
      {{"--apply", "kept theme"}, "kept theme"},
      {{"--apply", "a", "--apply=b"}, "b"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"theme", "update", "--jar-path=d.zip"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Parsed p = Parse(args);
    ASSERT_EQ(p.err, "");
    EXPECT_EQ(p.update.apply, c.apply) << args.back();
  }
}

TEST(Wiring, FlagsBeforeCommandNames) {
  // Flags may stand between command names; a flag value is never a command.
  Parsed p = Parse({"theme", "--jar-path", "update", "update"});
  ASSERT_EQ(p.err, "");
  EXPECT_EQ(p.command, "tarnwick theme update");
  EXPECT_EQ(p.update.jarPath, "update");
}

}  // namespace
}  // namespace tarnwick::commands
