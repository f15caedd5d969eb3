// `theme update` never loses an edit, never copies bytes that are no longer
// the source archive's, and leaves times where they were: the real binary,
// the real JDK jar tool where the jars must change, archives from the demo
// generator and from Info-ZIP, read back with python's zipfile and unzip.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
const std::string kPressEnter = "Press Enter when you are ready to continue...\n";

// One line per entry, nested jars followed down: the entry's path (jar
// names joined by "!"), its MS-DOS date and time, and with "crc" its CRC.
constexpr const char* kList = R"(
import io, sys, zipfile
def walk(data, prefix):
    z = zipfile.ZipFile(io.BytesIO(data))
    for i in z.infolist():
        line = '%s%s %04d-%02d-%02dT%02d:%02d:%02d' % ((prefix, i.filename) + i.date_time)
        if sys.argv[2] == 'crc':
            line += ' %08x' % i.CRC
        lines.append(line)
        if i.filename.endswith('.jar'):
            walk(z.read(i), prefix + i.filename + '!')
lines = []
walk(open(sys.argv[1], 'rb').read(), '')
print('\n'.join(sorted(lines)))
)";

// The data of an entry, nested names followed down.
constexpr const char* kRead = R"(
import io, sys, zipfile
data = open(sys.argv[1], 'rb').read()
for name in sys.argv[2:]:
    data = zipfile.ZipFile(io.BytesIO(data)).read(name)
sys.stdout.buffer.write(data)
)";

// Per entry of the top archive: its name, the bytes of its local header in
// hex, its internal attributes and its central extra data.
constexpr const char* kLocalHeaders = R"(
import struct, sys, zipfile
raw = open(sys.argv[1], 'rb').read()
z = zipfile.ZipFile(sys.argv[1])
for i in sorted(z.infolist(), key=lambda i: i.filename):
    at = i.header_offset
    n, m = struct.unpack('<HH', raw[at + 26:at + 30])
    print(i.filename, raw[at:at + 30 + n + m].hex(), i.internal_attr, i.extra.hex())
)";

// The central record's extended timestamp and MS-DOS fields of one entry.
constexpr const char* kTimes = R"(
import struct, sys, zipfile
i = zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2])
p, ut = 0, None
while p + 4 <= len(i.extra):
    hid, size = struct.unpack('<HH', i.extra[p:p + 4])
    if hid == 0x5455 and size >= 5:
        ut = struct.unpack('<I', i.extra[p + 5:p + 9])[0]
    p += 4 + size
print(ut, '%04d-%02d-%02dT%02d:%02d:%02d' % i.date_time)
)";

// Where an entry's data begins in the archive file.
constexpr const char* kDataOffset = R"(
import struct, sys, zipfile
raw = open(sys.argv[1], 'rb').read()
i = zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2])
n, m = struct.unpack('<HH', raw[i.header_offset + 26:i.header_offset + 30])
print(i.header_offset + 30 + n + m)
)";

std::string Python(const char* script, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", script});
  auto r = RunProcess(kPython, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string List(const fs::path& zip, bool crc = false) { return Python(kList, {zip.string(), crc ? "crc" : ""}); }

// A stand-in jar tool (shell builtins only) behaving as the tail says.
void FakeJdk(const fs::path& home, const std::string& tail) {
  WriteFile(home / "bin/jar", "#!/bin/sh\n" + tail + "\n");
  fs::permissions(home / "bin/jar", fs::perms::owner_all);
}

// Gives the path the modification time of another, as `touch -r` does.
void CopyTime(const fs::path& from, const fs::path& to) {
  struct stat st {};
  ASSERT_EQ(::stat(from.c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
}

class ThemeTrustTest : public ::testing::Test {
 protected:
  ThemeTrustTest() { fs::create_directory(tmp()); }

  fs::path tmp() const { return dir_ / "tmp"; }
  std::map<std::string, std::optional<std::string>> Env(const std::string& tz = "UTC") const {
    return {{"TMPDIR", tmp().string()}, {"TZ", tz}};
  }
  // The run's jar tool accepts every update and changes nothing, so only
  // the distribution's own entries can change.
  std::map<std::string, std::optional<std::string>> QuietEnv() {
    FakeJdk(dir_ / "jdk", "exit 0");
    auto env = Env();
    env["JAVA_HOME"] = (dir_ / "jdk").string();
    return env;
  }

  fs::path MakeDemo(const std::string& name) {
    fs::path zip = dir_ / name;
    auto r = WriteDemoDistribution(zip);
    EXPECT_EQ(r.status, 0) << r.err;
    return zip;
  }

  ProcessResult Run(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env,
                    const std::string& input = "\n") {
    ProcessOptions options;
    options.env = env;
    options.stdinText = input;
    return RunTarnwick(args, options);
  }

  // The working directory that holds the unpacked distribution.
  fs::path DirA() const {
    for (const auto& e : fs::directory_iterator(tmp()))
      if (fs::exists(e.path() / kTop / "README.txt")) return e.path();
    return {};
  }

  TempDir dir_;
};

// Apart from the table: it needs root to mount, and a skip there would hide
// the table's results. ext4 with 128-byte inodes keeps whole seconds only,
// so the jar tool rewrites dunmoor.jar within the second it was unpacked in.
TEST_F(ThemeTrustTest, AnEditOnAFileSystemWithOneSecondTimesReachesTheOutput) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting the ext4 image needs root";
  fs::path image = dir_ / "ext4.img", mount = dir_ / "mnt";
  fs::create_directories(mount);
  { std::ofstream(image).close(); }
  fs::resize_file(image, 32 << 20);
  auto made = RunProcess(FindTool("mkfs.ext4").empty() ? "/usr/sbin/mkfs.ext4" : FindTool("mkfs.ext4"),
                         {"-q", "-F", "-I", "128", image.string()});
  if (made.status != 0) GTEST_SKIP() << "mkfs.ext4 failed: " << made.err;
  auto mounted = RunProcess("/bin/mount", {"-o", "loop", image.string(), mount.string()});
  if (mounted.status != 0) GTEST_SKIP() << "the loop mount failed: " << mounted.err;
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{mount};
  // Jars that the jar tool wrote keep their size when it rewrites them with
  // a colour of the same length, so the size cannot tell the edit either.
  fs::path demo = MakeDemo("demo.zip");
  WriteFile(dir_ / "first/public/css/extra.css", "p { margin: 0; }\n");
  auto first = Run({"theme", "update", "--jar-path", demo.string(), "--apply", (dir_ / "first").string()}, Env());
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const fs::path zip = dir_ / "dist.zip";
  fs::rename(demo.string() + ".modified.zip", zip);
  std::string css = Python(kRead, {zip.string(), kTop + "/dunmoor.jar", kFrontend, "public/css/theme.css"});
  ASSERT_NE(css.find("#1d4e89"), std::string::npos);
  css.replace(css.find("#1d4e89"), 7, "#891d4e");
  WriteFile(dir_ / "theme/public/css/theme.css", css);
  fs::create_directories(mount / "tmp");
  auto env = Env();
  env["TMPDIR"] = (mount / "tmp").string();
  // The old repack lost this edit in most runs, not all.
  for (int i = 0; i < 3; ++i) {
    auto r = Run({"theme", "update", "--jar-path", zip.string(), "--apply", (dir_ / "theme").string()}, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string out =
        Python(kRead, {zip.string() + ".modified.zip", kTop + "/dunmoor.jar", kFrontend, "public/css/theme.css"});
    EXPECT_EQ(out, css) << "run " << i;
  }
}

// Each finding the repack once got wrong, and what a run gives now.
TEST_F(ThemeTrustTest, EditsSourcesAndTimes) {
  struct Case {
    const char* what;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a same-size edit in directory A with its time put back reaches the output",
       [&] {
         fs::path zip = MakeDemo("dist.zip");
         InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", zip.string()}, QuietEnv());
         ASSERT_TRUE(run.WaitForOutput(kPressEnter)) << run.Out() << run.Err();
         fs::path readme = DirA() / kTop / "README.txt";
         fs::copy_file(readme, dir_ / "readme.time");
         CopyTime(readme, dir_ / "readme.time");
         std::string text = ReadFile(readme);
         text[0] = text[0] == 'X' ? 'Y' : 'X';
         WriteFile(readme, text);
         CopyTime(dir_ / "readme.time", readme);
         run.Write("\n");
         auto r = run.Finish();
         ASSERT_EQ(r.status, 0) << r.out << r.err;
         EXPECT_EQ(Python(kRead, {zip.string() + ".modified.zip", kTop + "/README.txt"}), text);
       }},
      {"a source archive changed in place at the prompt, its time put back, is not copied from",
       [&] {
         fs::path zip = MakeDemo("dist.zip");
         const std::string readme = Python(kRead, {zip.string(), kTop + "/README.txt"});
         fs::copy_file(zip, dir_ / "dist.time");
         CopyTime(zip, dir_ / "dist.time");
         InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", zip.string()}, QuietEnv());
         ASSERT_TRUE(run.WaitForOutput(kPressEnter)) << run.Out() << run.Err();
         const long at = std::stol(Python(kDataOffset, {zip.string(), kTop + "/README.txt"}));
         {
           std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
           f.seekg(at);
           char c = 0;
           f.get(c);
           f.seekp(at);
           f.put(static_cast<char>(c ^ 0x55));
           ASSERT_TRUE(f.good());
         }
         CopyTime(dir_ / "dist.time", zip);
         run.Write("\n");
         auto r = run.Finish();
         const fs::path out = zip.string() + ".modified.zip";
         if (r.status == 0) {
           auto test = RunProcess("/usr/bin/unzip", {"-tq", out.string()});
           EXPECT_EQ(test.status, 0) << test.out << test.err;
           EXPECT_EQ(Python(kRead, {out.string(), kTop + "/README.txt"}), readme);
         } else {
           EXPECT_EQ(r.status, 1);
           EXPECT_EQ(r.out.find("Done."), std::string::npos) << r.out;
           EXPECT_NE(r.err.find("changed"), std::string::npos) << r.err;
         }
       }},
      {"three export and apply cycles in Tokyo leave every time as it was",
       [&] {
         fs::path zip = MakeDemo("dist.zip");
         const std::string before = List(zip);
         auto env = Env("Asia/Tokyo");
         for (int i = 1; i <= 3; ++i) {
           SCOPED_TRACE("cycle " + std::to_string(i));
           const fs::path theme = dir_ / ("theme" + std::to_string(i));
           auto exported = Run({"theme", "export", "--jar-path", zip.string(), "--to", theme.string()}, env);
           ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
           auto applied = Run({"theme", "update", "--jar-path", zip.string(), "--apply", theme.string()}, env);
           ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
           const fs::path next = dir_ / ("cycle" + std::to_string(i) + ".zip");
           fs::rename(zip.string() + ".modified.zip", next);
           zip = next;
           EXPECT_EQ(List(zip), before);
         }
       }},
      {"a run without edits keeps every nested entry's time, in UTC and in Tokyo",
       [&] {
         fs::path zip = MakeDemo("dist.zip");
         const std::string before = List(zip);
         for (const char* tz : {"UTC", "Asia/Tokyo"}) {
           SCOPED_TRACE(tz);
           fs::remove_all(tmp());
           fs::create_directory(tmp());
           auto r = Run({"theme", "update", "--jar-path", zip.string()}, Env(tz));
           ASSERT_EQ(r.status, 0) << r.out << r.err;
           EXPECT_EQ(List(zip.string() + ".modified.zip"), before);
         }
       }},
      {"unchanged entries keep their local headers byte for byte",
       [&] {
         fs::path demo = MakeDemo("demo.zip");
         fs::path src = dir_ / "src";
         auto unzipped = RunProcess("/usr/bin/unzip", {"-q", demo.string(), "-d", src.string()});
         ASSERT_EQ(unzipped.status, 0) << unzipped.err;
         const std::string zipTool = FindTool("zip");
         ASSERT_FALSE(zipTool.empty());
         for (const char* form : {"-r", "-rfz"}) {
           SCOPED_TRACE(form);
           fs::path zip = dir_ / (std::string("infozip") + form + ".zip");
           ProcessOptions in;
           in.workDir = src;
           auto zipped = RunProcess(zipTool, {"-q", form, zip.string(), kTop}, in);
           ASSERT_EQ(zipped.status, 0) << zipped.err;
           fs::remove_all(tmp());
           fs::create_directory(tmp());
           auto r = Run({"theme", "update", "--jar-path", zip.string()}, QuietEnv());
           ASSERT_EQ(r.status, 0) << r.out << r.err;
           const std::string headers = Python(kLocalHeaders, {zip.string()});
           // Info-ZIP's 9-byte local timestamp is what sets its local
           // headers apart from its central records.
           EXPECT_NE(headers.find("5554090003"), std::string::npos) << headers;
           EXPECT_EQ(Python(kLocalHeaders, {zip.string() + ".modified.zip"}), headers);
         }
       }},
      {"a file dated 1965 gets a held, not wrapped, extended timestamp",
       [&] {
         fs::path zip = MakeDemo("dist.zip");
         InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", zip.string()}, QuietEnv());
         ASSERT_TRUE(run.WaitForOutput(kPressEnter)) << run.Out() << run.Err();
         const fs::path old = DirA() / kTop / "old.txt";
         WriteFile(old, "from 1965\n");
         struct timespec times[2] = {{-144676800, 0}, {-144676800, 0}};  // 1965-06-01 12:00 UTC
         ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
         run.Write("\n");
         auto r = run.Finish();
         ASSERT_EQ(r.status, 0) << r.out << r.err;
         EXPECT_EQ(Python(kTimes, {zip.string() + ".modified.zip", kTop + "/old.txt"}), "0 1980-01-01T00:00:00\n");
       }},
      {"an archive name of 240 bytes works",
       [&] {
         fs::path zip = MakeDemo(std::string(236, 'd') + ".zip");
         auto r = Run({"theme", "update", "--jar-path", zip.string()}, QuietEnv());
         ASSERT_EQ(r.status, 0) << r.out << r.err;
         EXPECT_TRUE(fs::exists(zip.string() + ".modified.zip"));
         for (const auto& e : fs::directory_iterator(dir_.path()))
           EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    fs::create_directory(tmp());
    c.check();
  }
}

}  // namespace
}  // namespace tarnwick::testing
