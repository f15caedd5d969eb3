#include "cli/complete.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::cli {
namespace {

int Nothing(Command&, std::span<const std::string>, Console&) { return 0; }

// A command with a file flag, a directory flag, a plain string flag, a number
// and a switch: each asks the shell for something else after it.
struct Tree {
  std::string archive, folder, host;
  std::int64_t hours = 0;
  bool execute = false;
  Command root{"prog", "Does things."};

  Tree() {
    auto& run = root.AddCommand(std::make_unique<Command>("run", "Run it", "", Nothing));
    run.AddStringFlag(archive, "archive", "", "The .zip file.");
    run.MarkFilename("archive");
    run.AddStringFlag(folder, "folder", "", "Where to write.");
    run.MarkDirectory("folder");
    run.AddStringFlag(host, "host", "", "A host name.");
    run.AddIntFlag(hours, "hours", 1, "How long.");
    run.AddBoolFlag(execute, "execute", false, "Do it.");
  }

  std::string Reply(std::vector<std::string> words) { return CompletionReply(root, words, false); }
};

TEST(CompletionReply, AFlagValueAsksTheShellForWhatTheFlagTakes) {
  Tree tree;
  struct Case {
    std::vector<std::string> words;
    std::string reply;
  };
  const std::vector<Case> cases = {
      // the value as the next word, and after "=" in the same word
      {{"run", "--archive", "dun"}, ":0\n"},
      {{"run", "--archive=dun"}, ":0\n"},
      {{"run", "--archive="}, ":0\n"},
      {{"run", "--archive=sub dir/my"}, ":0\n"},
      {{"run", "--archive=a=b"}, ":0\n"},
      {{"run", "--folder", ""}, ":16\n"},
      {{"run", "--folder=out"}, ":16\n"},
      // values that are no file: nothing from the shell either
      {{"run", "--host", "db"}, ":4\n"},
      {{"run", "--host=db"}, ":4\n"},
      {{"run", "--hours=1"}, ":4\n"},
      // a switch takes no next word, and its "=" form is no path
      {{"run", "--execute", "--ar"}, "--archive\n:4\n"},
      {{"run", "--execute=t"}, ":4\n"},
      // not a flag of this command
      {{"run", "--nonsense=x"}, ":4\n"},
      // after "--" every word is positional
      {{"run", "--", "--archive=x"}, ":4\n"},
      // once given, in either form, a flag is not offered again
      {{"run", "--archive=x", "--f"}, "--folder\n:4\n"},
      {{"run", "--folder", "out", "--f"}, ":4\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += "[" + w + "]";
    EXPECT_EQ(tree.Reply(c.words), c.reply) << line;
  }
}

}  // namespace
}  // namespace tarnwick::cli
