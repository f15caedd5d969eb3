// `theme update` end to end: the real binary, the real JDK jar tool, archives
// made by the demo generator and read back with python's zipfile.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "archive_tools.h"
#include "interactive_process.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// Looked up once during static initialisation, so ReadNested and the file-size test run the same
// interpreter.
const std::string kPython = FindTool("python3");
// The top folder of a demo made without the --top option. Entry paths built from it do not fit
// archives that name their own top folders.
const std::string kTop = "brisolt-dunmoor-dedicated-4.2.0";
const std::string kFrontend = "BOOT-INF/lib/dunmoor-frontend-4.2.0.jar";

// This text is also turned into a regular expression by escaping its full stops alone, which is
// enough only while it has no other special characters, such as brackets or question marks.
const std::string kPrompt =
    "\nThe Dunmoor frontend files have been unpacked. You can now make modifications to the files in the directory:\n"
    "See the tarnwick README documentation for more information on how to modify the files.\n";
const std::string kPressEnter = "Press Enter when you are ready to continue...\n";

// Prints the compression method of the last named entry, a line feed and its
// data, following the names down through nested archives.
constexpr const char* kReadNested = R"(
import io, sys, zipfile
data = open(sys.argv[1], 'rb').read()
for name in sys.argv[2:]:
    zf = zipfile.ZipFile(io.BytesIO(data))
    info = zf.getinfo(name)
    data = zf.read(name)
sys.stdout.write(str(info.compress_type) + '\n')
sys.stdout.flush()
sys.stdout.buffer.write(data)
)";

// The method is the number the ZIP format records: 0 for stored, 8 for deflated. The default of -1
// is neither.
struct Entry {
  int method = -1;
  std::string data;
};

// Each name but the last must be an archive itself, which is opened from memory to look up the
// next. For {top/dunmoor.jar, frontend jar, public/css/theme.css} the result is the stylesheet's
// bytes and its method inside the frontend jar. A name that is absent makes getinfo raise, Python
// exits with a non-zero status and the result is empty, so tests can also use this to show that an
// entry is not there.
std::optional<Entry> ReadNested(const fs::path& zip, std::vector<std::string> chain) {
  // After -c Python sets argv[0] to "-c", so the archive is argv[1] and the names start at
  // argv[2]. The chain was passed by value, so the caller's list stays as it was and can be used
  // again.
  chain.insert(chain.begin(), {"-c", kReadNested, zip.string()});
  auto r = RunProcess(kPython, chain);
  if (r.status != 0) return std::nullopt;
  // Only the first line feed separates the method from the data, which may hold more of them. The
  // script flushes the method line before it writes to the raw buffer; otherwise the data could
  // come out first.
  size_t nl = r.out.find('\n');
  return Entry{std::stoi(r.out.substr(0, nl)), r.out.substr(nl + 1)};
}

// A scratch area with its own directory for temporary files, so the run's
// three directories are found (and removed) with it.
class ThemeUpdateTest : public ::testing::Test {
 protected:
  // The directory must exist before a run, because TMPDIR is expected to name an existing one;
  // FailureLines checks what happens when it does not.
  ThemeUpdateTest() { fs::create_directory(tmp()); }

  fs::path tmp() const { return dir_ / "tmp"; }
  // The fixed time zone keeps entry times the same on every machine, both in the program and in
  // the zipinfo call that checks them.
  std::map<std::string, std::optional<std::string>> Env() const { return {{"TMPDIR", tmp().string()}, {"TZ", "UTC"}}; }

  // The check is an EXPECT because an ASSERT can't be used in a function that returns a value. The
  // path therefore comes back even when the generator failed.
  fs::path MakeDemo(const std::string& name, const std::vector<std::string>& options = {}) {
    fs::path zip = dir_ / name;
    auto r = WriteDemoDistribution(zip, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return zip;
  }

  // The default input is the bare line feed that answers the prompt.
  ProcessResult Run(const fs::path& zip, const std::string& input = "\n",
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    ProcessOptions options;
    options.env = Env();
    // The caller's entries are applied last, so a test can replace the fixture's own TMPDIR as
    // well as add variables.
    for (const auto& [k, v] : env) options.env[k] = v;
    options.stdinText = input;
    return RunTarnwick({"theme", "update", "--jar-path", zip.string()}, options);
  }

  // The order of a directory listing is unspecified, so callers count, search or sort the result.
  std::vector<fs::path> TempDirs() const {
    std::vector<fs::path> dirs;
    for (const auto& e : fs::directory_iterator(tmp())) dirs.push_back(e.path());
    return dirs;
  }

  TempDir dir_;
};

TEST_F(ThemeUpdateTest, RepacksTheDemoWithTheRealJarTool) {
  fs::path zip = MakeDemo("dunmoor-dedicated-4.2.0.zip");
  auto r = Run(zip, "  \r\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  std::smatch m;
  std::regex head("^Unzipping Dunmoor Dedicated \\.zip file\\.\\.\\.\n" +
                  std::regex_replace(kPrompt, std::regex("\\."), "\\.") + "(" +
                  std::regex_replace(tmp().string(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                  "/dunmoor-dedicated[0-9]{1,10})\n"
                  "Press Enter when you are ready to continue\\.\\.\\.\nRepacking the Dunmoor \\.zip file\\.\\.\\.\n");
  ASSERT_TRUE(std::regex_search(r.out, m, head)) << r.out;
  fs::path dirC = m[1].str();
  EXPECT_TRUE(fs::exists(dirC / "public/css/theme.css"));
  // The jar tool's own listing comes between the repacking line and the end.
  EXPECT_NE(r.out.find("public/css/theme.css"), std::string::npos);
  std::string tail = "Done.\nThe new Dunmoor .zip file has been created at: " + zip.string() + ".modified.zip\n";
  ASSERT_TRUE(r.out.ends_with(tail)) << r.out;
  EXPECT_EQ(TempDirs().size(), 3u);

  fs::path out = zip.string() + ".modified.zip";
  auto test = RunProcess("/usr/bin/unzip", {"-tq", out.string()});
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  auto nested = ReadNested(out, {kTop + "/dunmoor.jar", kFrontend});
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->method, 0) << "the frontend jar must stay stored";
  auto css = ReadNested(out, {kTop + "/dunmoor.jar", kFrontend, "public/css/theme.css"});
  ASSERT_TRUE(css);
  EXPECT_NE(css->data.find("--brand-primary"), std::string::npos);
  // The archive that was given is only read.
  EXPECT_TRUE(SameBytes(ReadFile(zip), ReadFile(MakeDemo("again.zip"))));
}

TEST_F(ThemeUpdateTest, EditsMadeWhileWaitingReachTheNestedJar) {
  fs::path zip = MakeDemo("dist.zip");
  auto env = Env();
  InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", zip.string()}, env);
  // Waiting for the last line of the prompt ensures that the files are unpacked before the test
  // edits them, and that the directory line has been printed.
  ASSERT_TRUE(run.WaitForOutput(kPressEnter)) << run.Out() << run.Err();
  // The output now ends with the directory line and the prompt. Cutting off the prompt and then
  // the line feed before it leaves the path as the last line, so everything after the last
  // remaining line feed is the directory.
  std::string shown = run.Out().substr(0, run.Out().size() - kPressEnter.size());
  shown.pop_back();
  fs::path dirC = shown.substr(shown.rfind('\n') + 1);
  ASSERT_TRUE(fs::is_directory(dirC / "public")) << dirC;

  // One edit in each of the two folders that are put back into the jar, and one file beside them
  // that must stay out.
  WriteFile(dirC / "public/css/theme.css", ":root { --brand-primary: #8b1e3f; }\n");
  WriteFile(dirC / "templates/partials/footer.html", "<footer>ACME</footer>\n");
  WriteFile(dirC / "notes.txt", "outside public and templates\n");
  run.Write("\n");
  auto r = run.Finish();
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  fs::path out = zip.string() + ".modified.zip";
  const std::vector<std::string> jar{kTop + "/dunmoor.jar", kFrontend};
  auto read = [&](const std::string& name) {
    auto chain = jar;
    chain.push_back(name);
    return ReadNested(out, chain);
  };
  auto css = read("public/css/theme.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->data, ":root { --brand-primary: #8b1e3f; }\n");
  auto footer = read("templates/partials/footer.html");
  ASSERT_TRUE(footer);
  EXPECT_EQ(footer->data, "<footer>ACME</footer>\n");
  EXPECT_FALSE(read("notes.txt"));
  // A file nobody edited must survive the update with its content.
  auto js = read("public/js/app.js");
  ASSERT_TRUE(js);
  EXPECT_NE(js->data.find("DOMContentLoaded"), std::string::npos);
  // The optional can be dereferenced unchecked here, since the reads above already went through
  // the same two jars.
  EXPECT_EQ(ReadNested(out, jar)->method, 0);

  // Entries of the distribution keep their recorded method and time.
  auto script = ReadNested(out, {kTop + "/bin/dunmoor.sh"});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->method, 8);
  ProcessOptions utc;
  utc.env = Env();
  // With -T zipinfo prints the time as yyyymmdd.hhmmss. It runs in UTC too, because times from an
  // extended timestamp field are shown in the local zone.
  auto zipinfo = RunProcess("/usr/bin/zipinfo", {"-T", out.string(), kTop + "/bin/dunmoor.sh"}, utc);
  EXPECT_NE(zipinfo.out.find("-rwxr-xr-x"), std::string::npos) << zipinfo.out;
  EXPECT_NE(zipinfo.out.find("20240314.092652"), std::string::npos) << zipinfo.out;
}

void FakeJdk(const fs::path& home, const std::string& tail);

TEST_F(ThemeUpdateTest, TakesTheFirstMatchInByteOrder) {
  fs::path zip = MakeDemo("two.zip", {"--top", "b-dunmoor-2", "--top", "a-dunmoor-1", "--frontend",
                                      "dunmoor-frontend-1.9.jar", "--frontend", "dunmoor-frontend-1.10.jar"});
  // A run without edits gives the jars back as they were, so the jar tool's
  // arguments show which ones were chosen.
  const fs::path log = dir_ / "jar.log";
  FakeJdk(dir_ / "jdk", "echo \"$@\" >> '" + log.string() + "'");
  auto r = Run(zip, "\n", {{"JAVA_HOME", (dir_ / "jdk").string()}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string calls = ReadFile(log);
  EXPECT_NE(calls.find("/a-dunmoor-1/dunmoor.jar "), std::string::npos) << calls;
  EXPECT_EQ(calls.find("b-dunmoor-2"), std::string::npos) << calls;
  EXPECT_NE(calls.find("dunmoor-frontend-1.10.jar"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("dunmoor-frontend-1.9.jar"), std::string::npos) << calls;
}

TEST_F(ThemeUpdateTest, ReplacesAnExistingOutputAndIgnoresPositionalArguments) {
  fs::path zip = MakeDemo("dist.zip");
  WriteFile(zip.string() + ".modified.zip", "old output");
  // A relative archive path gives a relative output path; a closed standard
  // input lets the run go on without waiting.
  ProcessOptions options;
  options.env = Env();
  options.workDir = dir_.path();
  // Stray words stand both before and after the flag, and neither may be taken for the archive
  // path.
  auto r = RunTarnwick({"theme", "update", "extra", "--jar-path", "dist.zip", "words"}, options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("The new Dunmoor .zip file has been created at: dist.zip.modified.zip\n")) << r.out;
  // The text written above is no archive, so reading an entry proves that the file was replaced.
  EXPECT_TRUE(ReadNested(zip.string() + ".modified.zip", {kTop + "/dunmoor.jar"}));
}

// A stand-in jar tool (shell builtins only) behaving as the tail says.
void FakeJdk(const fs::path& home, const std::string& tail) {
  // The layout is that of a JDK, so a test selects this tool by giving home as JAVA_HOME.
  WriteFile(home / "bin/jar", "#!/bin/sh\n" + tail + "\n");
  // Without the execute permission the program would reject the tool before it unpacks anything.
  fs::permissions(home / "bin/jar", fs::perms::owner_all);
}

TEST_F(ThemeUpdateTest, FailureLines) {
  const std::string unzipping = "Unzipping Dunmoor Dedicated .zip file...\n";
  fs::path demo = MakeDemo("demo.zip");
  fs::path noTop = MakeDemo("no-top.zip", {"--top", "brisolt-dedicated-4.2.0"});
  fs::path capitals = MakeDemo("capitals.zip", {"--top", "brisolt-Dunmoor-dedicated"});
  fs::path noJar = MakeDemo("no-jar.zip", {"--no-dunmoor-jar"});
  fs::path noFrontend = MakeDemo("no-frontend.zip", {"--frontend", "dunmoor-ui-4.2.0.jar"});
  fs::path noTemplates = MakeDemo("no-templates.zip", {"--no-templates"});
  WriteFile(dir_ / "text.zip", "not an archive at all\n");
  fs::create_directories(dir_ / "busy");
  fs::path busy = MakeDemo("busy/dist.zip");
  fs::create_directories(busy.string() + ".modified.zip/occupied");
  fs::create_directories(dir_ / "read-only");
  fs::path readOnly = MakeDemo("read-only/dist.zip");
  fs::permissions(dir_ / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  // Within the file system's limit itself, not with the output's suffix.
  fs::path longName = MakeDemo(std::string(240, 'd') + ".zip");
  fs::path fifo = dir_ / "pipe.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FakeJdk(dir_ / "jdk-fail-store", "[ \"$1\" = uv0f ] && exit 3\nexit 0");
  FakeJdk(dir_ / "jdk-killed", "kill -KILL $$");
  // Java indents the frames of a stack trace with a tab.
  FakeJdk(dir_ / "jdk-trace",
          "printf 'Exception in thread \"main\" java.lang.Error: boom\\n\\tat a.B.c(B.java:7)\\ncaused\\tby\\n' >&2\n"
          "exit 1");

  const std::string dunmoorJarMissing =
      "✖ A file dunmoor.jar was not found in the zip file. Is this a correct Dunmoor Dedicated .zip file? <nil>\n";
  const std::string frontendMissing =
      "✖ A file dunmoor-frontend-*.jar was not found in the zip file. Is this a correct Dunmoor? <nil>\n";
  const std::string frontendFailed = "✖ Error updating the Dunmoor frontend .jar file: ";
  // What the failure line must be: all of stderr; one line that starts with
  // the text (the rest is the platform's wording); or the last line, after
  // whatever the jar tool said about its own failure.
  enum class Check { Whole, OneLineStartingWith, LastLine };
  struct Case {
    const char* what;
    fs::path zip;
    std::string input;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
    Check check;
    size_t tempDirs;
  };
  const Case cases[] = {
      {"missing archive",
       dir_ / "missing.zip",
       "\n",
       {},
       "✖ Can't find specified Dunmoor .jar file: stat('" + (dir_ / "missing.zip").string() +
           "'): No such file or directory\n",
       Check::Whole,
       0},
      {"not an archive",
       dir_ / "text.zip",
       "\n",
       {},
       "✖ Error unzipping zip file: zip: not a valid zip file\n",
       Check::Whole,
       1},
      {"a directory", dir_ / "busy", "\n", {}, "✖ Error unzipping zip file: ", Check::OneLineStartingWith, 1},
      // Refused at once: opening a pipe with no writer must not wait for one.
      {"a named pipe",
       fifo,
       "\n",
       {},
       "✖ Error unzipping zip file: open('" + fifo.string() + "'): is a named pipe\n",
       Check::Whole,
       1},
      {"a device",
       "/dev/zero",
       "\n",
       {},
       "✖ Error unzipping zip file: open('/dev/zero'): is a device\n",
       Check::Whole,
       1},
      {"no top folder", noTop, "\n", {}, dunmoorJarMissing, Check::Whole, 1},
      {"top folder in capitals", capitals, "\n", {}, dunmoorJarMissing, Check::Whole, 1},
      {"no dunmoor.jar", noJar, "\n", {}, dunmoorJarMissing, Check::Whole, 1},
      {"no frontend jar", noFrontend, "\n", {}, frontendMissing, Check::Whole, 2},
      {"a letter at the prompt",
       demo,
       "y\n",
       {},
       "✖ Error waiting for user input: expected newline\n",
       Check::Whole,
       3},
      {"no templates in the frontend jar",
       noTemplates,
       "\n",
       {},
       frontendFailed + "exit status 1\n",
       Check::LastLine,
       3},
      // Checked before anything is unpacked, naming where the tool was looked for.
      {"JAVA_HOME pointing nowhere",
       demo,
       "\n",
       {{"JAVA_HOME", "/nowhere"}},
       "✖ Can't find the jar tool: '/nowhere/bin/jar' is not an executable file (the jar tool is taken from "
       "JAVA_HOME's bin directory when JAVA_HOME is set, else searched along PATH; install a JDK, on Debian "
       "default-jdk-headless)\n",
       Check::Whole,
       0},
      {"no jar on PATH",
       demo,
       "\n",
       {{"JAVA_HOME", ""}, {"PATH", (dir_ / "tmp").string()}},
       "✖ Can't find the jar tool: exec: \"jar\": executable file not found in $PATH (",
       Check::OneLineStartingWith,
       0},
      {"jar killed",
       demo,
       "\n",
       {{"JAVA_HOME", (dir_ / "jdk-killed").string()}},
       frontendFailed + "terminated by signal 9 (Killed)\n",
       Check::Whole,
       3},
      {"jar printing tabs",
       demo,
       "\n",
       {{"JAVA_HOME", (dir_ / "jdk-trace").string()}},
       "Exception in thread \"main\" java.lang.Error: boom\n        at a.B.c(B.java:7)\ncaused  by\n" + frontendFailed +
           "exit status 1\n",
       Check::Whole,
       3},
      {"jar failing on the stored update",
       demo,
       "\n",
       {{"JAVA_HOME", (dir_ / "jdk-fail-store").string()}},
       "✖ Error updating the Dunmoor .jar file: exit status 3\n",
       Check::Whole,
       3},
      {"output path taken by a directory",
       busy,
       "\n",
       {},
       "✖ Can't create the new Dunmoor .zip file: open('" + busy.string() + ".modified.zip'): is a directory\n",
       Check::Whole,
       0},
      {"output directory not writable",
       readOnly,
       "\n",
       {},
       "✖ Can't create the new Dunmoor .zip file: open('" + readOnly.string() + ".modified.zip.",
       Check::OneLineStartingWith,
       0},
      {"output name too long",
       longName,
       "\n",
       {},
       "✖ Can't create the new Dunmoor .zip file: open('" + longName.string() + ".modified.zip'): File name too long",
       Check::OneLineStartingWith,
       0},
      {"temporary directory missing",
       demo,
       "\n",
       {{"TMPDIR", (dir_ / "nowhere").string()}},
       "✖ Error creating temp directory: ",
       Check::OneLineStartingWith,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Directory permissions do not hold back root.
    if (c.zip == readOnly && ::geteuid() == 0) continue;
    fs::remove_all(tmp());
    fs::create_directory(tmp());
    auto r = Run(c.zip, c.input, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with(unzipping)) << r.out;
    // Once a working directory was made, one line after the failure names
    // every one of them.
    std::string err = r.err;
    if (c.tempDirs > 0) {
      const std::string label = "\nThe working directories are kept:";
      std::size_t at = err.rfind(label);
      ASSERT_NE(at, std::string::npos) << err;
      std::istringstream words(err.substr(at + label.size()));
      std::vector<fs::path> kept;
      for (std::string word; words >> word;) kept.push_back(word);
      auto made = TempDirs();
      std::sort(kept.begin(), kept.end());
      std::sort(made.begin(), made.end());
      EXPECT_EQ(kept, made);
      err.resize(at + 1);
    }
    switch (c.check) {
      case Check::Whole:
        EXPECT_EQ(err, c.err);
        break;
      case Check::OneLineStartingWith:
        EXPECT_TRUE(err.starts_with(c.err) && err.find('\n') == err.size() - 1) << err;
        break;
      case Check::LastLine:
        EXPECT_TRUE(err.ends_with("\n" + c.err)) << err;
        break;
    }
    EXPECT_EQ(TempDirs().size(), c.tempDirs);
    if (c.zip != busy) {
      std::error_code ec;
      EXPECT_FALSE(fs::exists(c.zip.string() + ".modified.zip", ec));
    }
  }
  fs::permissions(dir_ / "read-only", fs::perms::owner_all);
}

TEST_F(ThemeUpdateTest, StopsAfterPublicWhenTemplatesFail) {
  fs::path zip = MakeDemo("dist.zip", {"--no-templates"});
  auto r = Run(zip);
  ASSERT_EQ(r.status, 1);
  // Directory B holds the frontend jar that already took the "public" update.
  int updated = 0;
  for (const auto& d : TempDirs()) {
    // The entry path of the frontend jar is kept below the directory it was unpacked to, so it
    // identifies that directory among the three.
    fs::path jar = d / kFrontend;
    if (!fs::exists(jar)) continue;
    auto before = ReadNested(zip, {kTop + "/dunmoor.jar", kFrontend});
    ASSERT_TRUE(before);
    // Compared with the jar as it was delivered, a difference shows that the first update was
    // written before the second one failed.
    EXPECT_NE(ReadFile(jar), before->data);
    ++updated;
  }
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(r.out.find("Done."), std::string::npos);
}

TEST_F(ThemeUpdateTest, EntriesGoWhereTheTemporaryDirectoryWasMade) {
  // TMPDIR=<dir>/link/.. with link pointing at real/sub: the system makes the
  // directories in real/, while a lexical reading of the path names <dir>.
  fs::create_directories(dir_ / "real/sub");
  fs::create_directory_symlink(dir_ / "real/sub", dir_ / "link");
  FakeJdk(dir_ / "jdk", "exit 0");
  fs::path zip = MakeDemo("dist.zip");
  // This TMPDIR replaces the fixture's, so the three directories are looked for in real/ and not
  // through TempDirs.
  auto r = Run(zip, "\n", {{"TMPDIR", (dir_ / "link/..").string()}, {"JAVA_HOME", (dir_ / "jdk").string()}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  int made = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "real"))
    made += e.path().filename().string().starts_with("dunmoor");
  EXPECT_EQ(made, 3);
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("dunmoor")) << e.path();
  // Entry names must come out relative to the directory that was really used, or the jars would
  // not be found under their usual paths.
  EXPECT_TRUE(ReadNested(zip.string() + ".modified.zip", {kTop + "/dunmoor.jar", kFrontend}));
}

// Watches a directory for new names, so a test learns of a file the moment
// the program creates it rather than by polling after the fact.
class CreationWatch {
 public:
  explicit CreationWatch(const fs::path& dir) : dir_(dir), fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~CreationWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  // Whether a name that `wanted` accepts appeared (or was already there)
  // within the deadline, which only guards the suite against a hang.
  bool WaitFor(const std::function<bool(const std::string&)>& wanted) {
    for (const auto& e : fs::directory_iterator(dir_))
      if (wanted(e.path().filename().string())) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    alignas(inotify_event) char buffer[4096];
    while (fd_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && wanted(event->name)) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  fs::path dir_;
  int fd_;
};

// The partial output exists only while the repack writes it. The run is
// stopped the moment it appears and held while the test looks at it, so the
// machine's speed cannot decide the outcome; the large sparse file (no disk
// space, many seconds of reading and deflating) only makes sure the repack is
// still at work when the stop lands.
TEST_F(ThemeUpdateTest, AnInterruptedRepackLeavesNoPartialOutput) {
  FakeJdk(dir_ / "jdk", "exit 0");
  fs::path zip = MakeDemo("dist.zip");
  const fs::path out = zip.string() + ".modified.zip";
  auto isPartialOutput = [](const std::string& name) {
    return name.starts_with(".tarnwick-") && name.ends_with(".tmp");
  };
  auto partialOutputs = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (isPartialOutput(e.path().filename().string())) found.push_back(e.path());
    return found;
  };
  const struct {
    const char* what;
    int signal;
    bool duringRepack;
  } cases[] = {
      {"SIGINT during the repack", SIGINT, true}, {"SIGTERM during the repack", SIGTERM, true},
      {"SIGHUP during the repack", SIGHUP, true}, {"SIGQUIT during the repack", SIGQUIT, true},
      {"SIGINT at the prompt", SIGINT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp());
    fs::create_directory(tmp());
    WriteFile(out, "earlier output");
    auto env = Env();
    env["JAVA_HOME"] = (dir_ / "jdk").string();
    InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", zip.string()}, env);
    ASSERT_TRUE(run.WaitForOutput(kPressEnter)) << run.Out() << run.Err();
    if (c.duringRepack) {
      for (const auto& d : TempDirs()) {
        if (!fs::exists(d / kTop / "dunmoor.jar")) continue;
        WriteFile(d / kTop / "zeros.bin", "");
        fs::resize_file(d / kTop / "zeros.bin", std::uintmax_t{16} << 30);
      }
      CreationWatch watch(dir_.path());
      run.Write("\n");
      ASSERT_TRUE(watch.WaitFor(isPartialOutput)) << run.Out() << run.Err();
      ASSERT_TRUE(run.Hold()) << "the run ended before it could be held";
      ASSERT_EQ(partialOutputs().size(), 1u) << "the repack was over before the run was held";
    }
    ::kill(run.pid(), c.signal);
    if (c.duringRepack) run.Resume();
    auto r = run.Finish();
    EXPECT_EQ(r.status, 128 + c.signal) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Done."), std::string::npos);
    EXPECT_TRUE(partialOutputs().empty());
    EXPECT_TRUE(SameBytes(ReadFile(out), "earlier output"));
    EXPECT_EQ(TempDirs().size(), 3u);  // kept, as after any other end of the run
  }
}

// The three working directories of a run waiting at the prompt: A holds the
// distribution, B the server jar's files, C the frontend's.
struct WorkDirs {
  fs::path a, b, c;
};

WorkDirs FindWorkDirs(const std::vector<fs::path>& dirs) {
  WorkDirs found;
  for (const auto& d : dirs) {
    if (fs::exists(d / kTop / "README.txt")) found.a = d;
    if (fs::exists(d / kFrontend)) found.b = d;
    if (fs::exists(d / "public")) found.c = d;
  }
  return found;
}

// What the operator leaves in the working directories is read, never
// followed: a link, a named pipe or a socket where the jar tool or the repack
// would read is refused, naming it, and the run never blocks on a pipe. Where
// the jar tool reads (the frontend folder's public and templates, the
// frontend jar in B, dunmoor.jar in A) it is refused before the tool is
// started at all; elsewhere in A before the new archive is begun.
TEST_F(ThemeUpdateTest, LinksAndPipesInTheWorkingTreeAreRefused) {
  // A jar tool that notes each start and does nothing.
  const fs::path calls = dir_ / "jar-calls";
  FakeJdk(dir_ / "jdk", "echo \"$*\" >> '" + calls.string() + "'\nexit 0");
  fs::path zip = MakeDemo("dist.zip");
  const fs::path out = zip.string() + ".modified.zip";
  WriteFile(dir_ / "host-secret", "not to be packed");
  fs::create_directories(dir_ / "host-dir");
  WriteFile(dir_ / "host-dir/cert.pem", "not to be packed either");
  const std::string zipping = "✖ Error zipping zip file: ";
  const std::string frontend = "✖ Error updating the Dunmoor frontend .jar file: ";
  const std::string dunmoor = "✖ Error updating the Dunmoor .jar file: ";
  auto linkTo = [](const fs::path& target, const fs::path& at) {
    fs::remove_all(at);
    if (fs::is_directory(target))
      fs::create_directory_symlink(target, at);
    else
      fs::create_symlink(target, at);
    return at;
  };
  auto fifoAt = [](const fs::path& at) {
    fs::remove_all(at);
    EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0);
    return at;
  };
  // A folder moved out of the working directory and linked back.
  auto moveOutAndLink = [&](const fs::path& folder, const std::string& outside) {
    fs::rename(folder, dir_ / outside);
    return linkTo(dir_ / outside, folder);
  };
  const struct {
    const char* what;
    // Plants the thing and returns the path the failure line must name.
    std::function<fs::path(const WorkDirs&)> plant;
    std::string label;
    std::string why;
    bool jarStarted;
  } cases[] = {
      {"A: a link in place of a file",
       [&](const WorkDirs& w) { return linkTo(dir_ / "host-secret", w.a / kTop / "README.txt"); }, zipping,
       "is a symbolic link", true},
      {"A: a dangling link",
       [&](const WorkDirs& w) { return linkTo(dir_ / "nowhere", w.a / kTop / "README.txt.link"); }, zipping,
       "is a symbolic link", true},
      {"A: a named pipe", [&](const WorkDirs& w) { return fifoAt(w.a / kTop / "README.txt.fifo"); }, zipping,
       "is a named pipe", true},
      {"A: dunmoor.jar a link",
       [&](const WorkDirs& w) {
         fs::copy_file(w.a / kTop / "dunmoor.jar", dir_ / "host.jar", fs::copy_options::overwrite_existing);
         return linkTo(dir_ / "host.jar", w.a / kTop / "dunmoor.jar");
       },
       dunmoor, "is a symbolic link", false},
      {"C: a link to a host file",
       [&](const WorkDirs& w) { return linkTo(dir_ / "host-secret", w.c / "public/css/passwd.css"); }, frontend,
       "is a symbolic link", false},
      {"C: a link to a host directory",
       [&](const WorkDirs& w) { return linkTo(dir_ / "host-dir", w.c / "public/certs"); }, frontend,
       "is a symbolic link", false},
      {"C: a named pipe", [&](const WorkDirs& w) { return fifoAt(w.c / "templates/partial.html"); }, frontend,
       "is a named pipe", false},
      {"C: public itself a link", [&](const WorkDirs& w) { return moveOutAndLink(w.c / "public", "public-out"); },
       frontend, "is a symbolic link", false},
      {"B: the frontend jar a link",
       [&](const WorkDirs& w) {
         fs::copy_file(w.b / kFrontend, dir_ / "host-frontend.jar", fs::copy_options::overwrite_existing);
         return linkTo(dir_ / "host-frontend.jar", w.b / kFrontend);
       },
       frontend, "is a symbolic link", false},
      {"B: the folder on the way a link",
       [&](const WorkDirs& w) { return moveOutAndLink(w.b / "BOOT-INF/lib", "lib-out"); }, frontend,
       "is a symbolic link", false},
      {"B: the frontend jar a named pipe", [&](const WorkDirs& w) { return fifoAt(w.b / kFrontend); }, frontend,
       "is a named pipe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp());
    fs::create_directory(tmp());
    for (const char* moved : {"public-out", "lib-out"}) fs::remove_all(dir_ / moved);
    fs::remove(calls);
    auto env = Env();
    env["JAVA_HOME"] = (dir_ / "jdk").string();
    InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", zip.string()}, env);
    ASSERT_TRUE(run.WaitForOutput(kPressEnter)) << run.Out() << run.Err();
    const WorkDirs dirs = FindWorkDirs(TempDirs());
    ASSERT_FALSE(dirs.a.empty() || dirs.b.empty() || dirs.c.empty());
    const fs::path named = c.plant(dirs);
    run.Write("\n");
    auto r = run.Finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.label + "open('" + named.string() + "'): " + c.why + "\n")) << r.err;
    EXPECT_EQ(fs::exists(calls), c.jarStarted) << (fs::exists(calls) ? ReadFile(calls) : "");
    EXPECT_FALSE(fs::exists(out));
    for (const auto& e : fs::directory_iterator(dir_.path()))
      EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  }
}

// A file the operator deletes stays in the frontend jar, as the jar tool only
// adds and replaces; the run says so for each one before the tool starts.
TEST_F(ThemeUpdateTest, FilesDeletedFromTheFrontendAreNamed) {
  fs::path zip = MakeDemo("dist.zip");
  InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", zip.string()}, Env());
  ASSERT_TRUE(run.WaitForOutput(kPressEnter)) << run.Out() << run.Err();
  const WorkDirs dirs = FindWorkDirs(TempDirs());
  ASSERT_FALSE(dirs.c.empty());
  fs::remove(dirs.c / "templates/login.html");
  fs::remove_all(dirs.c / "public/css");  // a folder: each of its files
  run.Write("\n");
  auto r = run.Finish();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string notice =
      " was deleted, but it stays in the Dunmoor frontend .jar file: the jar tool only adds and replaces files.\n";
  const std::string expected = "Repacking the Dunmoor .zip file...\nThe file public/css/login.css" + notice +
                               "The file public/css/theme.css" + notice + "The file templates/login.html" + notice;
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  // The jar tool's listing comes after them.
  EXPECT_GT(r.out.find("public/js/app.js"), r.out.find(expected));
  auto kept = ReadNested(zip.string() + ".modified.zip", {kTop + "/dunmoor.jar", kFrontend, "templates/login.html"});
  EXPECT_TRUE(kept) << "the real jar tool keeps a deleted file";
}

// A file-size limit makes the repack fail cleanly, taking its temporary file
// with it, instead of ending the process by SIGXFSZ.
TEST_F(ThemeUpdateTest, AFileSizeLimitIsAPlainFailure) {
  FakeJdk(dir_ / "jdk", "exit 0");
  fs::path zip = MakeDemo("dist.zip");
  // Files of 20 KB each fit under the 32 KiB limit; the archive of them does not.
  auto grown =
      RunProcess(kPython, {"-c",
                           "import os, sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                           "    for i in range(3): z.writestr(sys.argv[2] + '/noise%d.bin' % i, os.urandom(20000))\n",
                           zip.string(), kTop});
  ASSERT_EQ(grown.status, 0) << grown.err;
  ProcessOptions options;
  options.env = Env();
  options.env["JAVA_HOME"] = (dir_ / "jdk").string();
  options.stdinText = "\n";
  auto r = RunProcess(
      "/bin/sh",
      {"-c", "ulimit -f 64 && exec \"$0\" \"$@\"", TARNWICK_BINARY, "theme", "update", "--jar-path", zip.string()},
      options);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.err.starts_with("✖ Error zipping zip file: write('" + (dir_ / ".tarnwick-").string())) << r.err;
  EXPECT_NE(r.err.find("'): File too large\n"), std::string::npos) << r.err;
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

}  // namespace
}  // namespace tarnwick::testing
