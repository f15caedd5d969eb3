// The generated completion scripts, loaded into real shells and driven the way
// each shell drives its completion functions. The shells find tarnwick on PATH.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "archive_tools.h"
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

  // What "<line><Tab>" became in a real interactive shell on a terminal, the
  // script loaded by the shell's start-up file, run in `work`.
  std::string Typed(const std::string& shell, const std::string& line, const fs::path& work) {
    const std::string script = Script(shell, true);
    const fs::path typed = dir_ / "typed-line";
    fs::remove(typed);
    std::vector<std::string> command;
    ProcessOptions options = Env();
    options.env["TERM"] = "xterm";
    options.env["LANG"] = "C.UTF-8";
    options.workDir = work;
    if (shell == "bash") {
      WriteFile(dir_ / "bashrc", "source '" + script + "'\n");
      command = {"bash", "--rcfile", (dir_ / "bashrc").string(), "-i"};
    } else if (shell == "zsh") {
      fs::create_directories(dir_ / "zdot");
      WriteFile(dir_ / "zdot" / ".zshrc", "autoload -U compinit && compinit -u -D\nsource '" + script + "'\n");
      options.env["ZDOTDIR"] = (dir_ / "zdot").string();
      command = {"zsh", "-i"};
    } else {
      command = {"fish", "--no-config", "-i", "-C", "set -g fish_autosuggestion_enabled 0; source '" + script + "'"};
    }
    // Tab, then the line is written out: Ctrl-A, "echo ", Ctrl-E, " >file".
    command.insert(command.begin(), {std::string(TARNWICK_SOURCE_DIR) + "/packaging/type_in_shell.py",
                                     line + "|\\t|\\x01echo |\\x05 >" + typed.string() + "\\r|exit\\r", "--"});
    ProcessResult r = RunProcess(FindTool("python3"), command, options);
    std::string result = fs::exists(typed) ? ReadFile(typed) : "(nothing written)\n" + r.out + r.err;
    while (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
  }

  static bool Have(const char* shell) {
    return RunProcess("/bin/sh", {"-c", std::string("command -v ") + shell}).status == 0;
  }

  TempDir dir_;
};

TEST_F(CompletionShell, Bash) {
  std::string withDesc = Script("bash", true), noDesc = Script("bash", false);
  // COMP_LINE, COMP_POINT, COMP_WORDS and COMP_CWORD as bash sets them for
  // the line before the cursor: `words` as bash splits the line ("--a=b" is
  // three words), `line` the line typed, by default the words with spaces.
  auto complete = [&](const std::string& script, const std::string& words, int cword, std::string line = "") {
    if (line.empty())
      for (char c : words)
        if (c != '\'') line += c;
    std::string program = "source '" + script + "'; compopt() { printf 'compopt %s\\n' \"$*\"; }; COMP_LINE='" + line +
                          "'; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(" + words +
                          "); COMP_CWORD=" + std::to_string(cword) +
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
  // Where file names are wanted the script hands over to readline's own
  // completion, which compopt (stubbed) reports. A "--flag=value" word, which
  // bash splits at the "=", reaches the program whole.
  EXPECT_EQ(complete(noDesc, "tarnwick theme update --jar-path ''", 4), "compopt -o default\n\n");
  EXPECT_EQ(complete(noDesc, "tarnwick theme update --jar-path = dun", 5, "tarnwick theme update --jar-path=dun"),
            "compopt -o default\n\n");
  EXPECT_EQ(complete(noDesc, "tarnwick theme update --jar-path =", 4, "tarnwick theme update --jar-path="),
            "compopt -o default\n\n");
  EXPECT_EQ(
      complete(noDesc, "tarnwick restore-agents --oracle-host = db", 4, "tarnwick restore-agents --oracle-host=db"),
      "\n");
}

TEST_F(CompletionShell, Zsh) {
  if (!Have("zsh")) GTEST_SKIP() << "zsh is not installed";
  std::string withDesc = Script("zsh", true), noDesc = Script("zsh", false);
  // words / CURRENT as the completion system sets them; _describe and _files
  // report what they would offer.
  auto complete = [&](const std::string& script, const std::string& words, int current) {
    std::string program = "autoload -U compinit && compinit -u -D; source '" + script +
                          "'; _describe() { print -rl -- \"${(@P)4}\"; }; _files() { print FILES $*; }; "
                          "compset() { print -r -- compset $*; }; "
                          "words=(" +
                          words + "); CURRENT=" + std::to_string(current) + "; _tarnwick";
    ProcessResult r = RunProcess("/usr/bin/zsh", {"-f", "-c", program}, Env());
    EXPECT_EQ(r.err, "");
    return r.out;
  };
  EXPECT_EQ(complete(withDesc, "tarnwick res", 2),
            "restore-agents:Restore unassigned and deleted Agents in Dunmoor.\n");
  EXPECT_EQ(complete(noDesc, "tarnwick theme ''", 3), "export\nrebase\nupdate\n");
  EXPECT_EQ(complete(noDesc, "tarnwick theme update --j", 4), "--jar-path\n");
  EXPECT_EQ(complete(noDesc, "tarnwick theme update --jar-path ''", 5), "FILES\n");  // a file name is wanted
  EXPECT_EQ(complete(noDesc, "tarnwick restore-agents --oracle-host ''", 4), "");
  // After "--jar-path=" the file name starts behind the "=".
  EXPECT_EQ(complete(noDesc, "tarnwick theme update --jar-path=dun", 4), "compset -P 1 *=\nFILES\n");
  EXPECT_EQ(complete(noDesc, "tarnwick restore-agents --oracle-host=db", 3), "");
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
  EXPECT_EQ(complete(withDesc, "tarnwick theme update --jar-path=" + dir_.path().string() + "/di"),
            "--jar-path=" + dir_.path().string() + "/dist.zip\n");
  fs::create_directories(dir_ / "sub dir");
  WriteFile(dir_ / "sub dir" / "my.zip", "");
  EXPECT_EQ(complete(withDesc, "tarnwick theme update --jar-path " + dir_.path().string() + "/sub\\ dir/m"),
            dir_.path().string() + "/sub dir/my.zip\n");
  EXPECT_EQ(complete(withDesc, "tarnwick restore-agents --oracle-host=d"), "");
}

// Tab pressed in real shells: a file name after "--jar-path=", and one in a
// directory whose name holds a space, typed with a backslash.
TEST_F(CompletionShell, FileValuesTypedAtATerminal) {
  const fs::path work = dir_ / "work";
  fs::create_directories(work / "sub dir");
  WriteFile(work / "dunmoor-dedicated-4.2.0.zip", "");
  WriteFile(work / "sub dir" / "my-dist.zip", "");
  for (const char* shell : {"bash", "zsh", "fish"}) {
    if (!Have(shell)) continue;
    SCOPED_TRACE(shell);
    EXPECT_EQ(Typed(shell, "tarnwick theme update --jar-path=dun", work),
              "tarnwick theme update --jar-path=dunmoor-dedicated-4.2.0.zip");
    EXPECT_EQ(Typed(shell, "tarnwick theme update --jar-path sub\\\\ dir/my", work),
              "tarnwick theme update --jar-path sub dir/my-dist.zip");
  }
}

// A flag whose value is a directory: no flag of the tree is one yet, so a
// stand-in program gives the directive the scripts act on.
TEST_F(CompletionShell, DirectoryValues) {
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "t" / "sub dir");
  WriteFile(dir_ / "t" / "some.zip", "");
  WriteFile(dir_ / "bin" / "tarnwick", "#!/bin/sh\nprintf ':16\\n'\n");
  fs::permissions(dir_ / "bin" / "tarnwick", fs::perms::owner_all);
  const std::string bash = Script("bash", false), zsh = Script("zsh", false), fish = Script("fish", false);
  ProcessOptions env = Env();
  env.env["PATH"] = (dir_ / "bin").string() + ":" + std::getenv("PATH");
  const std::string t = (dir_ / "t").string();

  ProcessResult r = RunProcess("/bin/bash",
                               {"--norc", "--noprofile", "-c",
                                "source '" + bash +
                                    "'; compopt() { printf 'compopt %s\\n' \"$*\"; }; COMP_LINE='tarnwick --out=s'; "
                                    "COMP_POINT=${#COMP_LINE}; COMP_WORDS=(tarnwick --out = s); COMP_CWORD=3; "
                                    "__tarnwick_complete"},
                               env);
  EXPECT_EQ(r.out, "compopt -o dirnames\n");
  if (Have("zsh")) {
    r = RunProcess("/usr/bin/zsh",
                   {"-f", "-c",
                    "autoload -U compinit && compinit -u -D; source '" + zsh +
                        "'; _files() { print FILES $*; }; compset() { print -r -- compset $*; }; "
                        "words=(tarnwick --out=s); CURRENT=2; _tarnwick"},
                   env);
    EXPECT_EQ(r.out, "compset -P 1 *=\nFILES -/\n");
  }
  if (Have("fish")) {
    r = RunProcess(
        "/usr/bin/fish",
        {"--no-config", "-c",
         "source '" + fish + "'; complete -C 'tarnwick --out " + t + "/s'; complete -C 'tarnwick --out=" + t + "/s'"},
        env);
    EXPECT_EQ(r.out, t + "/sub dir/\tDirectory\n--out=" + t + "/sub dir/\tDirectory\n");
  }
}

}  // namespace
}  // namespace tarnwick::testing
