/*
 * Tests the PATH search, the separator check and the Windows quoting for both flavours without
 * touching the file system. Host builds an ExecSearchHost whose callbacks answer from a fixed set
 * of paths, so the Windows rules run on any platform. The search cases sit in one table and share
 * a single loop that checks either the path found or the full error text.
 */
#include "platform/exec_search.h"

#include <set>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The set is captured by value, so the callback stays valid after the caller's set is gone. Paths
// must match byte for byte, separators included.
ExecSearchHost Host(PathFlavor flavor, std::string path, const std::set<std::string>& executables) {
  ExecSearchHost host;
  host.flavor = flavor;
  host.path = std::move(path);
  host.isExecutable = [executables](const std::string& p) { return executables.contains(p); };
  // Only this ordered pair counts as one file, which mirrors LookPath passing the
  // current-directory path first and the PATH candidate second.
  host.sameFile = [](const std::string& a, const std::string& b) {
    return a == ".\\jar.exe" && b == "C:\\cwd\\jar.exe";
  };
  return host;
}

// One row of the search table. When ok is false, want holds only the reason; the loop adds the
// exec prefix with the name.
struct SearchCase {
  const char* what;
  PathFlavor flavor;
  const char* path;
  // Paths the fake host reports as executable, spelled just as the search joins them.
  std::set<std::string> executables;
  bool noDefaultCurrentDirectory;
  const char* want;  // the path found, or the error text
  bool ok;
};

// Spelled out again because the constant in the implementation has internal linkage; a change to
// the wording there must be made here too.
constexpr const char* kRelative = "cannot run executable found relative to current directory";

// One table for the search rules of both flavours: its length is the table's,
// one case a row.
TEST(ExecSearchTest, FollowsThePathRules) {
  const std::string posixName = "jar", winName = "jar.exe";
  // Rows with several executables show which one decides. In "relative entry refused" the hit in
  // bin ends the search although /b/jar follows, while the row without bin/jar goes on to /b. With
  // C:\cwd on PATH the current-directory hit is accepted, because Host calls the two paths the
  // same file; with C:\a it is refused.
  const SearchCase cases[] = {
      {"first hit wins", PathFlavor::Posix, "/a:/b:/c", {"/b/jar", "/c/jar"}, false, "/b/jar", true},
      {"empty entries are skipped, not the current directory",
       PathFlavor::Posix,
       ":/a::/b:",
       {"./jar", "/b/jar"},
       false,
       "/b/jar",
       true},
      {"trailing separator", PathFlavor::Posix, "/a/", {"/a/jar"}, false, "/a/jar", true},
      {"relative entry refused", PathFlavor::Posix, "/a:bin:/b", {"bin/jar", "/b/jar"}, false, kRelative, false},
      {"dot entry refused", PathFlavor::Posix, ".:/b", {"./jar", "/b/jar"}, false, kRelative, false},
      {"relative entry without the tool is passed over",
       PathFlavor::Posix,
       "bin:/b",
       {"/b/jar"},
       false,
       "/b/jar",
       true},
      {"not found", PathFlavor::Posix, "/a:/b", {}, false, "executable file not found in $PATH", false},
      {"empty PATH", PathFlavor::Posix, "", {"./jar"}, false, "executable file not found in $PATH", false},
      {"windows path", PathFlavor::Windows, "C:\\jdk\\bin;D:\\x", {"D:\\x\\jar.exe"}, false, "D:\\x\\jar.exe", true},
      {"windows quoted entry",
       PathFlavor::Windows,
       "\"C:\\a;b\";D:\\x",
       {"C:\\a;b\\jar.exe"},
       false,
       "C:\\a;b\\jar.exe",
       true},
      {"windows not found", PathFlavor::Windows, "C:\\a", {}, false, "executable file not found in %PATH%", false},
      {"windows current directory only", PathFlavor::Windows, "C:\\a", {".\\jar.exe"}, false, kRelative, false},
      {"windows current directory and a different one on PATH",
       PathFlavor::Windows,
       "C:\\a",
       {".\\jar.exe", "C:\\a\\jar.exe"},
       false,
       kRelative,
       false},
      {"windows current directory is the PATH entry",
       PathFlavor::Windows,
       "C:\\cwd",
       {".\\jar.exe", "C:\\cwd\\jar.exe"},
       false,
       "C:\\cwd\\jar.exe",
       true},
      {"windows current directory left out",
       PathFlavor::Windows,
       "C:\\a",
       {".\\jar.exe", "C:\\a\\jar.exe"},
       true,
       "C:\\a\\jar.exe",
       true},
      {"windows relative entry",
       PathFlavor::Windows,
       "bin;C:\\a",
       {"bin\\jar.exe", "C:\\a\\jar.exe"},
       false,
       kRelative,
       false},
      {"windows drive-relative entry", PathFlavor::Windows, "C:bin", {"C:bin\\jar.exe"}, false, kRelative, false},
      {"windows network entry",
       PathFlavor::Windows,
       "\\\\srv\\jdk",
       {"\\\\srv\\jdk\\jar.exe"},
       false,
       "\\\\srv\\jdk\\jar.exe",
       true},
  };
  for (const auto& c : cases) {
    auto host = Host(c.flavor, c.path, c.executables);
    host.noDefaultCurrentDirectory = c.noDefaultCurrentDirectory;
    const std::string& name = c.flavor == PathFlavor::Windows ? winName : posixName;
    auto r = LookPath(name, host);
    if (c.ok) {
      // The streamed text is evaluated only when the assertion fails, so error() is read only when
      // there is an error.
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
      EXPECT_EQ(*r, c.want) << c.what;
    } else {
      ASSERT_FALSE(r.has_value()) << c.what << ": found " << *r;
      EXPECT_EQ(r.error().message, "exec: \"" + name + "\": " + c.want) << c.what;
    }
  }
}

TEST(ExecSearchTest, SeparatorsMeanNoSearch) {
  EXPECT_TRUE(HasPathSeparator("/usr/lib/jvm/bin/jar", PathFlavor::Posix));
  EXPECT_FALSE(HasPathSeparator("jar", PathFlavor::Posix));
  // A backslash is an ordinary file-name character under POSIX rules.
  EXPECT_FALSE(HasPathSeparator("a\\jar", PathFlavor::Posix));
  EXPECT_TRUE(HasPathSeparator("C:\\jdk\\/bin/jar.exe", PathFlavor::Windows));
  EXPECT_TRUE(HasPathSeparator("a\\jar.exe", PathFlavor::Windows));
  EXPECT_FALSE(HasPathSeparator("jar.exe", PathFlavor::Windows));
}

TEST(ExecSearchTest, QuotesWindowsArguments) {
  const std::pair<const char*, const char*> cases[] = {
      {"uvf", "uvf"},
      {"", "\"\""},
      {"C:\\Users\\Jo Smith\\dir", "\"C:\\Users\\Jo Smith\\dir\""},
      {"C:\\dir\\", "C:\\dir\\"},  // no blank, left alone
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& [arg, want] : cases) EXPECT_EQ(QuoteWindowsArgument(arg), want) << arg;
  // Only the argument with a blank gains quotes; the mixed separators of the first one pass
  // through untouched.
  std::vector<std::string> argv{"C:\\jdk\\bin/jar.exe", "uv0f", "C:\\a b\\x.jar", "-C", "C:\\t", "BOOT-INF/lib/x.jar"};
  EXPECT_EQ(WindowsCommandLine(argv), "C:\\jdk\\bin/jar.exe uv0f \"C:\\a b\\x.jar\" -C C:\\t BOOT-INF/lib/x.jar");
}

}  // namespace
}  // namespace tarnwick
