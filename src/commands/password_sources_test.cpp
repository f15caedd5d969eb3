/*
 * Runs ResolvePasswords against a made-up world of variables, files, terminal and standard input,
 * and checks which source wins, what is prompted and what is left behind. Each case hands a World
 * and two sets of flags to the local Resolve helper, which wires lambdas over that World into
 * PasswordReaders and returns an Outcome to compare. The helper works on its own copies, so a
 * variable taken in one case is still there for the next. One table holds the successes, another
 * the refusals, and a last test the size cap.
 */
#include "commands/password_sources.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "capture_console.h"

namespace tarnwick::commands {
namespace {

// The outside world of one case: variables, files, a terminal and what is
// typed at it.
struct World {
  // Entries are erased as they are taken, so what remains after a call shows which variables were
  // never asked for.
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> files;
  // When true, a "-" file is asked for at the prompt and stdinText stays unread.
  bool terminal = false;
  std::vector<std::optional<std::string>> typed;  // one line per prompt; nothing: input ended
  std::string stdinText;
};

struct Outcome {
  std::string dunmoor, oracle, error, err;
  std::map<std::string, std::string> envAfter;
  // Stays true when no flag value was given; only a value that still holds characters clears it.
  bool flagValuesWiped = true;
};

// The flags are taken by value because PasswordSource refers to them: the wipes land on these
// copies, and the table row keeps its text for the messages and checks that follow.
Outcome Resolve(World world, PasswordFlags dunmoorFlags, PasswordFlags oracleFlags) {
  Outcome outcome;
  // One counter serves both passwords. The Dunmoor one is resolved first, so it takes typed[0] and
  // Oracle typed[1]; if only Oracle prompts, it gets typed[0].
  std::size_t prompts = 0;
  PasswordReaders readers{
      .takeEnvironment = [&](const std::string& name) -> std::optional<std::string> {
        auto found = world.env.find(name);
        if (found == world.env.end()) return std::nullopt;
        // Copied before the erase, which destroys the string found points to.
        std::string value = found->second;
        world.env.erase(found);
        return value;
      },
      .inputIsTerminal = [&] { return world.terminal; },
      .readHiddenLine = [&](const std::function<void()>& ask) -> Result<std::optional<std::string>> {
        // Asking comes first, even when no answer follows: the code under test prints the closing
        // line feed only if the prompt was written.
        ask();
        // Running out of answers is an error, unlike a nullopt entry, which means input ended. A
        // case that prompts once too often therefore fails with a message of its own.
        if (prompts >= world.typed.size()) return Fail("nothing more typed");
        return world.typed[prompts++];
      },
      .readFile = [&](const std::string& path, std::size_t) -> Result<std::string> {
        // The cap is ignored and the whole text returned, so a test of the cap has to supply a
        // text of that size itself.
        auto found = world.files.find(path);
        if (found == world.files.end()) return Fail("open('" + path + "'): No such file or directory");
        return found->second;
      },
  };
  testing::CaptureConsole console(world.stdinText);
  // The sources are passed by value but hold references to the flags and to outcome's strings, so
  // the results can be read here after the call.
  Result<void> resolved = ResolvePasswords(
      {"dunmoor-password", "TARNWICK_DUNMOOR_PASSWORD", "Dunmoor password: ", dunmoorFlags, outcome.dunmoor},
      {"oracle-password", "TARNWICK_ORACLE_PASSWORD", "Oracle password: ", oracleFlags, outcome.oracle}, console,
      readers);
  if (!resolved) outcome.error = resolved.error().message;
  outcome.err = console.err;
  outcome.envAfter = world.env;
  for (const PasswordFlags* flags : {&dunmoorFlags, &oracleFlags})
    if (flags->value && !flags->value->empty()) outcome.flagValuesWiped = false;
  return outcome;
}

// The two values differ, so a mix-up of the variables would show.
const std::map<std::string, std::string> kBothVariables{{"TARNWICK_DUNMOOR_PASSWORD", "env-d"},
                                                        {"TARNWICK_ORACLE_PASSWORD", "env-o"}};

// In the file case "first\r\nsecond\n" is cut at the line feed, index 6, and the "\r" left at the
// end is dropped, giving "first"; "only" has no line feed and is taken whole.
TEST(PasswordSources, EachSourceInItsOrder) {
  const struct {
    const char* label;
    // Filled by position: env, files, terminal, typed, stdinText. Reordering World's members would
    // shift the values in the rows.
    World world;
    PasswordFlags dunmoor, oracle;
    std::string wantDunmoor, wantOracle, wantErr;
  } cases[] = {
      {"flags win over everything",
       {kBothVariables, {}, true, {}, {}},
       {"d", std::nullopt},
       {"o", std::nullopt},
       "d",
       "o",
       ""},
      {"an empty flag is a value",
       {kBothVariables, {}, true, {}, {}},
       {"", std::nullopt},
       {"o", std::nullopt},
       "",
       "o",
       ""},
      {"a file's first line, LF or CRLF removed",
       {kBothVariables, {{"d.txt", "first\r\nsecond\n"}, {"o.txt", "only"}}, false, {}, {}},
       {std::nullopt, "d.txt"},
       {std::nullopt, "o.txt"},
       "first",
       "only",
       ""},
      {"standard input for one, the environment for the other",
       {kBothVariables, {}, false, {}, "from-stdin\nmore"},
       {std::nullopt, "-"},
       {},
       "from-stdin",
       "env-o",
       ""},
      {"an empty first line",
       {{}, {{"d.txt", "\nsecond"}}, false, {}, {}},
       {std::nullopt, "d.txt"},
       {"o", std::nullopt},
       "",
       "o",
       ""},
      {"the environment", {kBothVariables, {}, true, {}, {}}, {}, {}, "env-d", "env-o", ""},
      {"the prompt, on a terminal only",
       {{}, {}, true, {"typed-d", "typed-o"}, {}},
       {},
       {},
       "typed-d",
       "typed-o",
       "Dunmoor password: \nOracle password: \n"},
      {"standard input at a terminal is asked without echo",
       {{}, {}, true, {"typed-d"}, {}},
       {std::nullopt, "-"},
       {"o", std::nullopt},
       "typed-d",
       "o",
       "Dunmoor password: \n"},
  };
  for (const auto& c : cases) {
    // A default-made flag pair means neither the flag nor its file was given, which lets the later
    // sources have their turn.
    Outcome got = Resolve(c.world, c.dunmoor, c.oracle);
    EXPECT_EQ(got.error, "") << c.label;
    EXPECT_EQ(got.dunmoor, c.wantDunmoor) << c.label;
    EXPECT_EQ(got.oracle, c.wantOracle) << c.label;
    // An empty expectation in a row with a terminal also proves that nothing was asked there.
    EXPECT_EQ(got.err, c.wantErr) << c.label;
    // Both variables leave the environment, whichever source won.
    EXPECT_TRUE(got.envAfter.empty()) << c.label;
    EXPECT_TRUE(got.flagValuesWiped) << c.label;
  }
}

TEST(PasswordSources, RefusalsNameTheFlags) {
  const struct {
    const char* label;
    World world;
    PasswordFlags dunmoor, oracle;
    std::string wantError;
    // True for the two rows that contradict themselves on the command line, which is checked
    // before either variable is taken.
    bool environmentKept;  // refused before anything was read
  } cases[] = {
      {"flag and file",
       {kBothVariables, {{"d.txt", "x"}}, false, {}, {}},
       {"d", "d.txt"},
       {"o", std::nullopt},
       "--dunmoor-password and --dunmoor-password-file both give the password; give only one of them",
       true},
      {"two readers of standard input",
       {kBothVariables, {}, false, {}, "x\ny\n"},
       {std::nullopt, "-"},
       {std::nullopt, "-"},
       "--dunmoor-password-file and --oracle-password-file cannot both read standard input ('-'); give a file for "
       "one of them",
       true},
      {"a missing file",
       {{}, {}, false, {}, {}},
       {"d", std::nullopt},
       {std::nullopt, "gone.txt"},
       "--oracle-password-file \"gone.txt\": open('gone.txt'): No such file or directory",
       false},
      {"an empty file",
       {{}, {{"d.txt", ""}}, false, {}, {}},
       {std::nullopt, "d.txt"},
       {"o", std::nullopt},
       "--dunmoor-password-file \"d.txt\": empty; its first line must hold the password",
       false},
      {"standard input that ends at once",
       {{}, {}, false, {}, {}},
       {std::nullopt, "-"},
       {"o", std::nullopt},
       "--dunmoor-password-file -: empty; its first line must hold the password",
       false},
      {"input ended at the prompt",
       {{}, {}, true, {"typed-d", std::nullopt}, {}},
       {},
       {},
       "no password was typed for --oracle-password: input ended",
       false},
      {"no source and no terminal",
       {{}, {}, false, {}, {}},
       {"d", std::nullopt},
       {},
       "required flag(s) \"oracle-password\" not set",
       false},
  };
  for (const auto& c : cases) {
    Outcome got = Resolve(c.world, c.dunmoor, c.oracle);
    EXPECT_EQ(got.error, c.wantError) << c.label;
    // With both variables set and environmentKept true, both sides are false: the variables must
    // still be there. A row that starts without variables expects an empty environment either way.
    EXPECT_EQ(got.envAfter.empty(), !c.environmentKept || c.world.env.empty()) << c.label;
  }
}

TEST(PasswordSources, AFirstLineWithoutEndWithinTheCapIsRefused) {
  World world;
  // Exactly the cap, 65536 bytes, with no line feed. One byte fewer would be accepted as a
  // password without a line end.
  world.files["big"] = std::string(64 * 1024, 'x');
  Outcome got = Resolve(world, {std::nullopt, "big"}, {"o", std::nullopt});
  EXPECT_EQ(got.error,
            "--dunmoor-password-file \"big\": no line end in the first 65536 bytes; the first line must hold the "
            "password");
}

}  // namespace
}  // namespace tarnwick::commands
