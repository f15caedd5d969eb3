// `theme update` end to end: the real binary, the real JDK jar tool, archives
// made by the demo generator and read back with python's zipfile.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "archive_tools.h"
#include "interactive_process.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPython = FindTool("python3");
const std::string kTop = "brisolt-dunmoor-dedicated-4.2.0";
const std::string kFrontend = "BOOT-INF/lib/dunmoor-frontend-4.2.0.jar";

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

struct Entry {
  int method = -1;
  std::string data;
};

std::optional<Entry> ReadNested(const fs::path& zip, std::vector<std::string> chain) {
  chain.insert(chain.begin(), {"-c", kReadNested, zip.string()});
  auto r = RunProcess(kPython, chain);
  if (r.status != 0) return std::nullopt;
  size_t nl = r.out.find('\n');
  return Entry{std::stoi(r.out.substr(0, nl)), r.out.substr(nl + 1)};
}

// A scratch area with its own directory for temporary files, so the run's
// three directories are found (and removed) with it.
class ThemeUpdateTest : public ::testing::Test {
 protected:
  ThemeUpdateTest() { fs::create_directory(tmp()); }

  fs::path tmp() const { return dir_ / "tmp"; }
  std::map<std::string, std::optional<std::string>> Env() const { return {{"TMPDIR", tmp().string()}, {"TZ", "UTC"}}; }

  fs::path MakeDemo(const std::string& name, const std::vector<std::string>& options = {}) {
    fs::path zip = dir_ / name;
    auto r = WriteDemoDistribution(zip, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return zip;
  }

  ProcessResult Run(const fs::path& zip, const std::string& input = "\n",
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    ProcessOptions options;
    options.env = Env();
    for (const auto& [k, v] : env) options.env[k] = v;
    options.stdinText = input;
    return RunTarnwick({"theme", "update", "--jar-path", zip.string()}, options);
  }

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
  EXPECT_EQ(ReadFile(zip), ReadFile(MakeDemo("again.zip")));
}

TEST_F(ThemeUpdateTest, EditsMadeWhileWaitingReachTheNestedJar) {
  fs::path zip = MakeDemo("dist.zip");
  auto env = Env();
  InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", zip.string()}, env);
  ASSERT_TRUE(run.WaitForOutput(kPressEnter)) << run.Out() << run.Err();
  std::string shown = run.Out().substr(0, run.Out().size() - kPressEnter.size());
  shown.pop_back();
  fs::path dirC = shown.substr(shown.rfind('\n') + 1);
  ASSERT_TRUE(fs::is_directory(dirC / "public")) << dirC;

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
  auto js = read("public/js/app.js");
  ASSERT_TRUE(js);
  EXPECT_NE(js->data.find("DOMContentLoaded"), std::string::npos);
  EXPECT_EQ(ReadNested(out, jar)->method, 0);

  // Entries of the distribution keep their recorded method and time.
  auto script = ReadNested(out, {kTop + "/bin/dunmoor.sh"});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->method, 8);
  ProcessOptions utc;
  utc.env = Env();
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
  auto r = RunTarnwick({"theme", "update", "extra", "--jar-path", "dist.zip", "words"}, options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("The new Dunmoor .zip file has been created at: dist.zip.modified.zip\n")) << r.out;
  EXPECT_TRUE(ReadNested(zip.string() + ".modified.zip", {kTop + "/dunmoor.jar"}));
}

// A stand-in jar tool (shell builtins only) behaving as the tail says.
void FakeJdk(const fs::path& home, const std::string& tail) {
  WriteFile(home / "bin/jar", "#!/bin/sh\n" + tail + "\n");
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
    fs::path jar = d / kFrontend;
    if (!fs::exists(jar)) continue;
    auto before = ReadNested(zip, {kTop + "/dunmoor.jar", kFrontend});
    ASSERT_TRUE(before);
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
  auto r = Run(zip, "\n", {{"TMPDIR", (dir_ / "link/..").string()}, {"JAVA_HOME", (dir_ / "jdk").string()}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  int made = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "real"))
    made += e.path().filename().string().starts_with("dunmoor");
  EXPECT_EQ(made, 3);
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("dunmoor")) << e.path();
  EXPECT_TRUE(ReadNested(zip.string() + ".modified.zip", {kTop + "/dunmoor.jar", kFrontend}));
}

// Incompressible bytes, so repacking them takes a while.
void WriteNoise(const fs::path& path, std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  WriteFile(path, bytes);
}

TEST_F(ThemeUpdateTest, AnInterruptedRepackLeavesNoPartialOutput) {
  FakeJdk(dir_ / "jdk", "exit 0");
  fs::path zip = MakeDemo("dist.zip");
  const fs::path out = zip.string() + ".modified.zip";
  auto partialOutputs = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      if (name.starts_with(".tarnwick-") && name.ends_with(".tmp")) found.push_back(e.path());
    }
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
        if (fs::exists(d / kTop / "dunmoor.jar")) WriteNoise(d / kTop / "noise.bin", 64 << 20);
      }
      run.Write("\n");
      // The partial output appears when the repack starts; the noise keeps
      // it going for far longer than this wait.
      for (int i = 0; i < 60000 && partialOutputs().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(partialOutputs().size(), 1u);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(run.pid(), c.signal);
    auto r = run.Finish();
    EXPECT_EQ(r.status, 128 + c.signal) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Done."), std::string::npos);
    EXPECT_TRUE(partialOutputs().empty());
    EXPECT_EQ(ReadFile(out), "earlier output");
    EXPECT_EQ(TempDirs().size(), 3u);  // kept, as after any other end of the run
  }
}

// What the operator leaves in the unpacked distribution is read, never
// followed: a link or a named pipe there is refused, naming it, before the new
// archive is begun, and the run never blocks on the pipe.
TEST_F(ThemeUpdateTest, LinksAndPipesInTheWorkingTreeAreRefused) {
  FakeJdk(dir_ / "jdk", "exit 0");
  fs::path zip = MakeDemo("dist.zip");
  const fs::path out = zip.string() + ".modified.zip";
  WriteFile(dir_ / "host-secret", "not to be packed");
  const struct {
    const char* what;
    std::function<void(const fs::path&)> plant;
    std::string why;
  } cases[] = {
      {"a link in place of a file",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(dir_ / "host-secret", p);
       },
       "is a symbolic link"},
      {"a dangling link", [&](const fs::path& p) { fs::create_symlink(dir_ / "nowhere", p.string() + ".link"); },
       "is a symbolic link"},
      {"a named pipe", [&](const fs::path& p) { ASSERT_EQ(::mkfifo((p.string() + ".fifo").c_str(), 0600), 0); },
       "is a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp());
    fs::create_directory(tmp());
    auto env = Env();
    env["JAVA_HOME"] = (dir_ / "jdk").string();
    InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", zip.string()}, env);
    ASSERT_TRUE(run.WaitForOutput(kPressEnter)) << run.Out() << run.Err();
    fs::path planted;
    for (const auto& d : TempDirs())
      if (fs::exists(d / kTop / "README.txt")) planted = d / kTop / "README.txt";
    ASSERT_FALSE(planted.empty());
    c.plant(planted);
    fs::path named = planted;
    for (const char* suffix : {".link", ".fifo"})
      if (fs::symlink_status(planted.string() + suffix).type() != fs::file_type::not_found)
        named = planted.string() + suffix;
    run.Write("\n");
    auto r = run.Finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("✖ Error zipping zip file: open('" + named.string() + "'): " + c.why + "\n"))
        << r.err;
    EXPECT_FALSE(fs::exists(out));
    for (const auto& e : fs::directory_iterator(dir_.path()))
      EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  }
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
