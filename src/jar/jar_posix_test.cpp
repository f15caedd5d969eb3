/*
 * Tests how the jar command is chosen, started and reported, mostly with a shell script in place
 * of the tool. The script leaves its arguments in a file beside it, so a test can tell both what
 * was passed and, by the file's absence, that a tool never ran. One test uses the real JDK tool
 * and unzip. Environment, working directory and standard input belong to the whole process, so
 * tests change them through scoped helpers or put them back by hand.
 */
#include "jar/jar.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "capture_console.h"
#include "test_util.h"

namespace tarnwick::jar {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedEnvironment;
using testing::TempDir;
using testing::WriteFile;

// A stand-in jar tool that writes its arguments after argv[0] (one per line)
// and what it read from standard input to files beside it, then runs the
// given shell tail. Only shell builtins, since tests change PATH.
fs::path FakeJar(const fs::path& bin, const std::string& tail = "exit 0") {
  fs::path tool = bin / "jar";
  // For a script the kernel hands the shell the started path as $0, not argv[0], so cutting the
  // last component gives the tool's directory even when argv[0] is the bare "jar".
  WriteFile(tool,
            "#!/bin/sh\n"
            "dir=${0%/*}\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/args\"\n"
            "while IFS= read -r line; do printf '%s\\n' \"$line\"; done > \"$dir/stdin\"\n" +
                tail + "\n");
  // Without the execute permission a PATH search would pass the script over and a direct start
  // would fail.
  fs::permissions(tool, fs::perms::owner_all);
  return tool;
}

TEST(JarCommandTest, ComesFromJavaHomeVerbatimOrIsTheBareName) {
  EXPECT_EQ(JarCommandFor(std::nullopt, ""), "jar");
  EXPECT_EQ(JarCommandFor(std::string(), ""), "jar");
  EXPECT_EQ(JarCommandFor(std::string(""), ".exe"), "jar.exe");
  EXPECT_EQ(JarCommandFor(std::string("/opt/jdk"), ""), "/opt/jdk/bin/jar");
  // The doubled separator is kept, which shows that the value is not normalised.
  EXPECT_EQ(JarCommandFor(std::string("/opt/jdk/"), ""), "/opt/jdk//bin/jar");
  EXPECT_EQ(JarCommandFor(std::string("C:\\jdk\\"), ".exe"), "C:\\jdk\\/bin/jar.exe");
  {
    ScopedEnvironment home("JAVA_HOME", "/opt/jdk 17");
    EXPECT_EQ(findJarCommand(), "/opt/jdk 17/bin/jar");
  }
  ScopedEnvironment home("JAVA_HOME", "");
  EXPECT_EQ(findJarCommand(), "jar");
}

TEST(JarCommandTest, ExitStatusTexts) {
  EXPECT_EQ(ExitStatusText(1), "exit status 1");
  // The last status written in decimal; the next one switches to hex.
  EXPECT_EQ(ExitStatusText(65535), "exit status 65535");
  EXPECT_EQ(ExitStatusText(65536), "exit status 0x10000");
  EXPECT_EQ(ExitStatusText(0xC0000005u), "exit status 0xc0000005");
}

TEST(RunJarTest, PassesEachArgumentWholeWithNullInput) {
  TempDir dir;
  testing::CaptureConsole console;
  FakeJar(dir / "jdk/bin");
  ScopedEnvironment home("JAVA_HOME", (dir / "jdk").c_str());
  // The command from JAVA_HOME holds a separator, so a useless PATH must not matter.
  ScopedEnvironment path("PATH", "/nonexistent");
  // Our own standard input holds a line; the tool must not see it.
  int saved = ::dup(STDIN_FILENO), fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Five bytes fit in the pipe's buffer, so the write does not block although nobody reads yet.
  ASSERT_EQ(::write(fds[1], "leak\n", 5), 5);
  ::close(fds[1]);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  auto r = updateJarWithContentsOfDirWithStoreOnlyOption("/x/my app.jar", "/home/Jo Smith/tmp dir",
                                                         "BOOT-INF/lib/a b.jar", console);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  // Asserted only after standard input is restored: a failed ASSERT returns at once and would
  // leave the pipe in place for later tests.
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(ReadFile(dir / "jdk/bin/args"), "uv0f\n/x/my app.jar\n-C\n/home/Jo Smith/tmp dir\nBOOT-INF/lib/a b.jar\n");
  // The script's redirection creates the file even when there is nothing to read, so empty means
  // the tool met end of input at once.
  EXPECT_EQ(ReadFile(dir / "jdk/bin/stdin"), "");

  ASSERT_TRUE(updateJarWithContentsOfDir("j.jar", "d", "public", console).has_value());
  // The script overwrites the file on each run, so only the second call's arguments are left.
  EXPECT_EQ(ReadFile(dir / "jdk/bin/args"), "uvf\nj.jar\n-C\nd\npublic\n");
}

TEST(RunJarTest, ReportsHowTheToolEnded) {
  TempDir dir;
  testing::CaptureConsole console;
  ScopedEnvironment home("JAVA_HOME", (dir / "jdk").c_str());
  // In the kill cases $$ is the script's own process id, so the tool ends itself by a signal.
  const std::pair<std::string, std::string> cases[] = {
      {"exit 1", "exit status 1"},
      {"exit 255", "exit status 255"},
      {"kill -KILL $$", "terminated by signal 9 (Killed)"},
      {"kill -TERM $$", "terminated by signal 15 (Terminated)"},
  };
  for (const auto& [tail, want] : cases) {
    FakeJar(dir / "jdk/bin", tail);
    auto r = runJar({"tf", "x.jar"}, console);
    ASSERT_FALSE(r.has_value()) << tail;
    EXPECT_EQ(r.error().message, want);
  }
}

TEST(RunJarTest, JavaHomeWithoutJarFailsEvenWhenPathHasOne) {
  TempDir dir;
  testing::CaptureConsole console;
  FakeJar(dir / "pathbin");
  fs::create_directories(dir / "jdk/bin");
  ScopedEnvironment home("JAVA_HOME", (dir / "jdk").c_str());
  ScopedEnvironment path("PATH", (dir / "pathbin").c_str());
  auto r = runJar({"tf", "x.jar"}, console);
  ASSERT_FALSE(r.has_value());
  // The failure comes from starting the path itself, since a command with a separator is never
  // searched for.
  EXPECT_EQ(r.error().message, "posix_spawn('" + (dir / "jdk").string() + "/bin/jar'): No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "pathbin/args"));
}

TEST(RunJarTest, SearchesPathWhenJavaHomeIsEmpty) {
  TempDir dir;
  testing::CaptureConsole console;
  FakeJar(dir / "second");
  fs::create_directories(dir / "first");
  WriteFile(dir / "first/jar", "not executable");  // passed over
  ScopedEnvironment home("JAVA_HOME", "");
  // The value has the form ":first::second". The empty entries match nothing, first/jar lacks the
  // execute permission, and second/jar is the one that runs.
  ScopedEnvironment path("PATH", (":" + (dir / "first").string() + "::" + (dir / "second").string()).c_str());
  ASSERT_TRUE(runJar({"tf", "x.jar"}, console).has_value());
  EXPECT_EQ(ReadFile(dir / "second/args"), "tf\nx.jar\n");
}

TEST(RunJarTest, RefusesRelativeHitsAndReportsMissingTool) {
  TempDir dir;
  testing::CaptureConsole console;
  FakeJar(dir / "rel");
  FakeJar(dir / "abs");
  ScopedEnvironment home("JAVA_HOME", std::nullopt);
  {
    testing::ScopedWorkDir inside(dir.path());
    // The relative entry comes first, and its hit ends the search with an error, although the
    // absolute entry after it holds a usable tool.
    ScopedEnvironment path("PATH", ("rel:" + (dir / "abs").string()).c_str());
    auto r = runJar({"tf", "x.jar"}, console);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "exec: \"jar\": cannot run executable found relative to current directory");
  }
  {
    // An empty entry does not stand for the current directory.
    fs::copy_file(dir / "rel/jar", dir / "jar");
    testing::ScopedWorkDir inside(dir.path());
    // The leading colon makes an empty entry while a runnable jar lies in the working directory,
    // so finding nothing shows that the entry was not read as ".".
    ScopedEnvironment path("PATH", ":/nonexistent");
    auto r = runJar({"tf", "x.jar"}, console);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "exec: \"jar\": executable file not found in $PATH");
  }
  // No arguments file means that neither script was started.
  EXPECT_FALSE(fs::exists(dir / "rel/args"));
  EXPECT_FALSE(fs::exists(dir / "abs/args"));
}

// The real JDK tool: "uvf" compresses, "uv0f" stores, other entries stay.
TEST(RunJarTest, RealJarToolUpdatesInPlace) {
  TempDir dir;
  testing::CaptureConsole console;
  // With JAVA_HOME unset, runJar searches PATH for the tool, as the shell below does.
  ScopedEnvironment home("JAVA_HOME", std::nullopt);
  WriteFile(dir / "src/keep.txt", "keep");
  // The argument after the script text becomes $0, so the directory reaches cd without being
  // quoted into the script.
  auto made = testing::RunProcess("/bin/sh", {"-c", "cd \"$0\" && jar cf app.jar keep.txt", (dir / "src").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  // Long runs of one letter shrink well, so a compressed entry is clearly worth deflating.
  WriteFile(dir / "in/public/site.css", std::string(2000, 'a'));
  WriteFile(dir / "in/lib/x.jar", std::string(2000, 'b'));
  std::string jarFile = (dir / "src/app.jar").string();
  ASSERT_TRUE(updateJarWithContentsOfDir(jarFile, (dir / "in").string(), "public", console).has_value());
  ASSERT_TRUE(
      updateJarWithContentsOfDirWithStoreOnlyOption(jarFile, (dir / "in").string(), "lib/x.jar", console).has_value());
  auto listing = testing::RunProcess("/usr/bin/unzip", {"-v", jarFile});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("keep.txt"), std::string::npos);
  EXPECT_NE(listing.out.find("Defl:N"), std::string::npos);
  EXPECT_NE(listing.out.find("public/site.css"), std::string::npos);
  // The stored entry's line says "Stored".
  auto line = listing.out.substr(listing.out.rfind('\n', listing.out.find("lib/x.jar")));
  // The text starts at the line feed before the entry's name, so "Stored" on earlier lines does
  // not count.
  EXPECT_NE(line.find("Stored"), std::string::npos) << listing.out;

  // Nothing named templates exists under the directory, so the tool itself fails and its status
  // becomes the message.
  auto failed = updateJarWithContentsOfDir(jarFile, (dir / "in").string(), "templates", console);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "exit status 1");
}

// The tool's listing is captured: each line reaches the console escaped, on
// the stream the tool wrote it to, so an entry name cannot drive the terminal
// or forge a line of ours.
TEST(RunJarTest, ListingLinesAreEscapedOnTheirOwnStreams) {
  TempDir dir;
  testing::CaptureConsole console;
  // The doubled backslashes leave the escapes to the shell's printf, which emits the real control
  // bytes.
  FakeJar(dir / "jdk/bin",
          "printf 'adding: public/\\033]0;TITLE\\007\\033[2J.css\\n'\n"
          "printf 'adding: a\\rDone.\\n' >&2\n"
          "printf 'no line feed'");
  ScopedEnvironment home("JAVA_HOME", (dir / "jdk").c_str());
  ASSERT_TRUE(runJar({"uvf", "x.jar"}, console).has_value());
  // Escape and bell bytes arrive as visible \x1b and \x07, and the unfinished last line gains a
  // line feed.
  EXPECT_EQ(console.out, "adding: public/\\x1b]0;TITLE\\x07\\x1b[2J.css\nno line feed\n");
  // The carriage return is shown as a backslash and an r, so "Done." cannot overwrite the start of
  // the line.
  EXPECT_EQ(console.err, "adding: a\\rDone.\n");
}

TEST(RunJarTest, CheckJarToolNamesWhereItLooked) {
  TempDir dir;
  {
    ScopedEnvironment home("JAVA_HOME", (dir / "nowhere").c_str());
    auto r = CheckJarTool();
    ASSERT_FALSE(r.has_value());
    // JarProgram accepts this path unsearched; the executable check in CheckJarTool is what
    // rejects it.
    EXPECT_TRUE(r.error().message.starts_with("'" + (dir / "nowhere").string() + "/bin/jar' is not an executable file"))
        << r.error().message;
    EXPECT_NE(r.error().message.find("JAVA_HOME"), std::string::npos);
    EXPECT_NE(r.error().message.find("PATH"), std::string::npos);
    EXPECT_NE(r.error().message.find("default-jdk-headless"), std::string::npos);
  }
  {
    ScopedEnvironment home("JAVA_HOME", "");
    ScopedEnvironment path("PATH", "/nonexistent");
    auto r = CheckJarTool();
    ASSERT_FALSE(r.has_value());
    // Here the search fails, so its own error leads and the advice follows in the parenthesis.
    EXPECT_TRUE(r.error().message.starts_with("exec: \"jar\": executable file not found in $PATH ("))
        << r.error().message;
  }
  FakeJar(dir / "jdk/bin");
  ScopedEnvironment home("JAVA_HOME", (dir / "jdk").c_str());
  EXPECT_TRUE(CheckJarTool().has_value());
}

}  // namespace
}  // namespace tarnwick::jar
