// The generated completion scripts, loaded into real shells and driven the way
// each shell drives its completion functions. The shells find tarnwick on PATH.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

class CompletionShell : public ::testing::Test {
 protected:
  std::string Script(const std::string& shell, bool descriptions) {
    std::vector<std::string> args = {"completion", shell};
    if (!descriptions) args.push_back("--no-descriptions");
    ProcessResult r = RunTarnwick(args);
    EXPECT_EQ(r.status, 0);
    fs::path path = dir_ / (shell + (descriptions ? "" : "-nodesc"));
    WriteFile(path, r.out);
    return path.string();
  }

  ProcessOptions Env() {
    std::string path = fs::path(TARNWICK_BINARY).parent_path().string() + ":" + std::getenv("PATH");
    return {.env = {{"PATH", path}, {"HOME", dir_.path().string()}}};
  }

  static bool Have(const char* shell) {
    return RunProcess("/bin/sh", {"-c", std::string("command -v ") + shell}).status == 0;
  }

  TempDir dir_;
};

TEST_F(CompletionShell, Bash) {
  std::string withDesc = Script("bash", true), noDesc = Script("bash", false);
  // COMP_WORDS / COMP_CWORD as bash sets them for the line before the cursor.
  auto complete = [&](const std::string& script, const std::string& words, int cword) {
    std::string program = "source '" + script + "'; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(cword) +
                          "; __tarnwick_complete; printf '%s\\n' \"${COMPREPLY[@]}\"";
    ProcessResult r = RunProcess("/bin/bash", {"--norc", "--noprofile", "-c", program}, Env());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  EXPECT_EQ(complete(withDesc, "tarnwick res", 1), "restore-agents\n");
  EXPECT_EQ(complete(withDesc, "tarnwick theme u", 2), "update\n");
  EXPECT_EQ(complete(withDesc, "tarnwick restore-agents --oracle-s", 2), "--oracle-service-name\n");
  EXPECT_EQ(complete(withDesc, "tarnwick restore-agents --dunmoor-u", 2),
            "--dunmoor-url       (URL to the Dunmoor API. Example: 'https://dunmoor.example.com'.)\n"
            "--dunmoor-username  (Username to authenticate with the Dunmoor API. Example: 'username'.)\n");
  EXPECT_EQ(complete(noDesc, "tarnwick ''", 1), "completion\nhelp\nrestore-agents\ntheme\n");
  EXPECT_EQ(complete(noDesc, "tarnwick completion ''", 2), "bash\nfish\npowershell\nzsh\n");
  EXPECT_EQ(complete(noDesc, "tarnwick help th", 2), "theme\n");
}

TEST_F(CompletionShell, Zsh) {
  if (!Have("zsh")) GTEST_SKIP() << "zsh is not installed";
  std::string withDesc = Script("zsh", true), noDesc = Script("zsh", false);
  // words / CURRENT as the completion system sets them; _describe and _files
  // report what they would offer.
  auto complete = [&](const std::string& script, const std::string& words, int current) {
    std::string program = "autoload -U compinit && compinit -u -D; source '" + script +
                          "'; _describe() { print -rl -- \"${(@P)4}\"; }; _files() { print FILES; }; "
                          "words=(" +
                          words + "); CURRENT=" + std::to_string(current) + "; _tarnwick";
    ProcessResult r = RunProcess("/usr/bin/zsh", {"-f", "-c", program}, Env());
    EXPECT_EQ(r.err, "");
    return r.out;
  };
  EXPECT_EQ(complete(withDesc, "tarnwick res", 2),
            "restore-agents:Restore unassigned and deleted Agents in Dunmoor.\n");
  EXPECT_EQ(complete(noDesc, "tarnwick theme ''", 3), "export\nupdate\n");
  EXPECT_EQ(complete(noDesc, "tarnwick theme update --j", 4), "--jar-path\n");
  EXPECT_EQ(complete(noDesc, "tarnwick theme update --jar-path ''", 5), "FILES\n");  // a file name is wanted
  EXPECT_EQ(complete(noDesc, "tarnwick restore-agents --oracle-host ''", 4), "");
}

TEST_F(CompletionShell, Fish) {
  if (!Have("fish")) GTEST_SKIP() << "fish is not installed";
  std::string withDesc = Script("fish", true), noDesc = Script("fish", false);
  // `complete -C` runs the registered completions for a command line.
  auto complete = [&](const std::string& script, const std::string& line) {
    ProcessResult r = RunProcess("/usr/bin/fish",
                                 {"--no-config", "-c", "source '" + script + "'; complete -C '" + line + "'"}, Env());
    EXPECT_EQ(r.err, "");
    return r.out;
  };
  EXPECT_EQ(complete(withDesc, "tarnwick res"), "restore-agents\tRestore unassigned and deleted Agents in Dunmoor.\n");
  EXPECT_EQ(complete(noDesc, "tarnwick restore-agents --ex"), "--execute\n");
  EXPECT_EQ(complete(noDesc, "tarnwick completion z"), "zsh\n");
  WriteFile(dir_ / "dist.zip", "");
  EXPECT_EQ(complete(withDesc, "tarnwick theme update --jar-path " + dir_.path().string() + "/di"),
            dir_.path().string() + "/dist.zip\n");  // file names where a path is wanted
}

}  // namespace
}  // namespace tarnwick::testing
