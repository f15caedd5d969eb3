// `theme update` gives back the archive it was given. Distributions made by
// the real archivers (Info-ZIP zip, the JDK jar, bsdtar, python's zipfile) go
// through a run without edits in three time zones; every original entry comes
// back with the same name (less "./"), method, CRC, sizes, MS-DOS time,
// attributes and count of extended timestamps, a second run changes nothing,
// and Java's streaming reader takes every output. The jar tool here leaves the
// jars alone, so only the repack is looked at; an edited run then changes only
// the edited entry.

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "archive_tools.h"
#include "interactive_process.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

const std::string kTop = "acme-dunmoor-1.0";

// One line per entry, sorted: name without "./", method, CRC, sizes, MS-DOS
// date and time, external attributes, host, count of extended timestamps.
// Then the archive comment.
constexpr const char* kListing = R"(
import sys, zipfile, struct
z = zipfile.ZipFile(sys.argv[1])
lines = []
for i in z.infolist():
    name = i.orig_filename
    while name.startswith('./'):
        name = name[2:]
    if name == '':
        continue
    ut, p, extra = 0, 0, i.extra
    while p + 4 <= len(extra):
        hid, size = struct.unpack('<HH', extra[p:p + 4])
        ut += hid == 0x5455
        p += 4 + size
    when = '%04d-%02d-%02dT%02d:%02d:%02d' % i.date_time
    lines.append('%s %d %08x %d %d %s %08x %d %d' % (name, i.compress_type, i.CRC, i.compress_size, i.file_size,
                                                    when, i.external_attr, i.create_system, ut))
print('\n'.join(sorted(lines)))
print('comment', z.comment.hex())
)";

// Nested jars with the layout theme update looks for, from python.
constexpr const char* kMakeJars = R"(
import io, sys, zipfile
front = io.BytesIO()
with zipfile.ZipFile(front, 'w') as z:
    z.writestr('public/css/theme.css', ':root { --brand: #123456; }\n' * 20)
    z.writestr('templates/index.html', '<html></html>\n')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('BOOT-INF/lib/dunmoor-frontend-1.0.jar', front.getvalue(), compress_type=zipfile.ZIP_STORED)
)";

// python: every file with a ZIP64 local field, one entry at the MS-DOS
// minimum, an empty directory and an archive comment.
constexpr const char* kPythonArchive = R"(
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.comment = b'built by the release job'
    for root, dirs, files in sorted(os.walk(src)):
        dirs.sort()
        rel = os.path.relpath(root, src)
        if rel != '.':
            z.write(root, rel + '/')
        for f in sorted(files):
            path = os.path.join(root, f)
            info = zipfile.ZipInfo.from_file(path, os.path.relpath(path, src))
            if f == 'README.txt':
                info.date_time = (1980, 1, 1, 0, 0, 0)
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, 'rb') as fh, z.open(info, 'w', force_zip64=True) as dst:
                dst.write(fh.read())
)";

class FaithfulRepack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir(); }
  static void TearDownTestSuite() { delete dir_; }

  static fs::path Root() { return dir_->path(); }

  // The distribution's files under src/, with fixed times.
  static void MakeTree() {
    const fs::path top = Root() / "src" / kTop;
    if (fs::exists(top)) return;
    WriteFile(top / "README.txt", "Dunmoor Dedicated\n");
    WriteFile(top / "conf/application.properties", "server.port=8080\n");
    WriteFile(top / "bin/dunmoor.sh", "#!/bin/sh\nexec java -jar ../dunmoor.jar\n");
    fs::permissions(top / "bin/dunmoor.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the licence text\n";
    WriteFile(top / "LICENSE.txt", text);
    WriteFile(top / "empty.txt", "");
    fs::create_directories(top / "logs");
    auto jars = RunProcess(FindTool("python3"), {"-c", kMakeJars, (top / "dunmoor.jar").string()});
    ASSERT_EQ(jars.status, 0) << jars.err;
    for (const auto& e : fs::recursive_directory_iterator(top)) SetTime(e.path(), 1710408412);
    SetTime(top, 1710408412);
  }

  static void SetTime(const fs::path& p, std::time_t seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(p.c_str(), times), 0);
  }

  // A jar tool that accepts every update and changes nothing.
  static fs::path QuietJdk() {
    fs::path home = Root() / "jdk";
    if (!fs::exists(home)) {
      WriteFile(home / "bin/jar", "#!/bin/sh\nexit 0\n");
      fs::permissions(home / "bin/jar", fs::perms::owner_all);
    }
    return home;
  }

  static std::string Listing(const fs::path& zip) {
    auto r = RunProcess(FindTool("python3"), {"-c", kListing, zip.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  static ProcessResult Run(const fs::path& zip, const std::string& tz) {
    fs::path tmp = Root() / "tmp";
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    ProcessOptions options;
    options.env = {{"TZ", tz}, {"TMPDIR", tmp.string()}, {"JAVA_HOME", QuietJdk().string()}};
    options.stdinText = "\n";
    return RunTarnwick({"theme", "update", "--jar-path", zip.string()}, options);
  }

  static TempDir* dir_;
};

TempDir* FaithfulRepack::dir_ = nullptr;

TEST_F(FaithfulRepack, ANoEditRunGivesTheSameArchiveBack) {
  MakeTree();
  const fs::path src = Root() / "src";
  const std::string python = FindTool("python3"), zip = FindTool("zip"), jar = FindTool("jar"),
                    bsdtar = FindTool("bsdtar");
  struct Maker {
    const char* what;
    std::string tool;
    std::vector<std::string> args;  // run in src/, the output path appended where "OUT" stands
  };
  const Maker makers[] = {
      {"zip -r", zip, {"-q", "-r", "OUT", kTop}},
      {"zip -r0", zip, {"-q", "-r0", "OUT", kTop}},
      {"jar cf", jar, {"cf", "OUT", kTop}},
      {"jar cMf", jar, {"cMf", "OUT", kTop}},
      {"bsdtar", bsdtar, {"--format", "zip", "-cf", "OUT", kTop}},
      {"bsdtar with ./", bsdtar, {"--format", "zip", "-cf", "OUT", "."}},
      {"python force_zip64, comment, empty directory", python, {"-c", kPythonArchive, src.string(), "OUT"}},
  };
  int made = 0;
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.what);
    if (m.tool.empty()) {
      std::printf("[ skipped  ] %s: tool not installed\n", m.what);
      continue;
    }
    std::string name = m.what;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '-');
    const fs::path in = Root() / (name + ".zip");
    std::vector<std::string> args = m.args;
    std::replace(args.begin(), args.end(), std::string("OUT"), in.string());
    ProcessOptions at;
    at.workDir = src;
    at.env = {{"TZ", "UTC"}};
    auto r = RunProcess(m.tool, args, at);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The output takes these permission bits, not wider ones.
    fs::permissions(in, fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = Listing(in);
    ++made;

    for (const char* tz : {"UTC", "America/New_York", "Asia/Tokyo"}) {
      SCOPED_TRACE(tz);
      auto first = Run(in, tz);
      ASSERT_EQ(first.status, 0) << first.out << first.err;
      const fs::path out = in.string() + ".modified.zip";
      EXPECT_EQ(Listing(out), before);
      struct stat st {};
      ASSERT_EQ(::stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);

      // A second run on the output changes nothing at all.
      const fs::path again = Root() / "again.zip";
      fs::copy_file(out, again, fs::copy_options::overwrite_existing);
      auto second = Run(again, tz);
      ASSERT_EQ(second.status, 0) << second.out << second.err;
      EXPECT_TRUE(SameBytes(ReadFile(again.string() + ".modified.zip"), ReadFile(out)));

      // Java's streaming reader (ZipInputStream) takes every entry.
      if (std::string(tz) == "UTC" && !jar.empty()) {
        const fs::path x = Root() / "streamed";
        fs::remove_all(x);
        fs::create_directories(x);
        ProcessOptions streamed;
        streamed.workDir = x;
        streamed.stdinText = ReadFile(out);
        auto read = RunProcess(jar, {"x"}, streamed);
        EXPECT_EQ(read.status, 0) << read.out << read.err;
        EXPECT_TRUE(SameBytes(ReadFile(x / kTop / "LICENSE.txt"), ReadFile(src / kTop / "LICENSE.txt")));
        EXPECT_TRUE(fs::exists(x / kTop / "empty.txt"));
      }
    }
  }
  EXPECT_GE(made, 5);
}

// With an edit in the unpacked distribution, that entry alone changes: its
// data, CRC, sizes and time; its method, attributes and fields stay.
TEST_F(FaithfulRepack, AnEditedRunChangesOnlyTheEditedEntry) {
  MakeTree();
  const fs::path in = Root() / "edited.zip";
  ProcessOptions at;
  at.workDir = Root() / "src";
  ASSERT_EQ(RunProcess(FindTool("zip"), {"-q", "-r", in.string(), kTop}, at).status, 0);
  fs::path tmp = Root() / "tmp-edited";
  fs::create_directories(tmp);
  InteractiveProcess run(TARNWICK_BINARY, {"theme", "update", "--jar-path", in.string()},
                         {{"TMPDIR", tmp.string()}, {"TZ", "Asia/Tokyo"}, {"JAVA_HOME", QuietJdk().string()}});
  ASSERT_TRUE(run.WaitForOutput("Press Enter when you are ready to continue...\n")) << run.Out() << run.Err();
  for (const auto& d : fs::directory_iterator(tmp))
    if (fs::exists(d.path() / kTop / "README.txt")) WriteFile(d.path() / kTop / "README.txt", "Edited\n");
  run.Write("\n");
  auto r = run.Finish();
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  std::istringstream before(Listing(in)), after(Listing(in.string() + ".modified.zip"));
  std::string a, b;
  int changed = 0;
  while (std::getline(before, a) && std::getline(after, b)) {
    if (!a.starts_with(kTop + "/README.txt ")) {
      EXPECT_EQ(b, a);
      continue;
    }
    ++changed;
    std::istringstream was(a), now(b);
    std::vector<std::string> w, n;
    for (std::string s; was >> s;) w.push_back(s);
    for (std::string s; now >> s;) n.push_back(s);
    ASSERT_EQ(w.size(), n.size()) << a << "\n" << b;
    EXPECT_EQ(n[1], w[1]);                        // method
    EXPECT_NE(n[2], w[2]);                        // CRC
    EXPECT_EQ(n[4], "7");                         // size
    EXPECT_NE(n[5], w[5]);                        // time (the year, at least, differs)
    EXPECT_EQ(n[w.size() - 3], w[w.size() - 3]);  // attributes
    EXPECT_EQ(n[w.size() - 2], w[w.size() - 2]);  // host
    EXPECT_EQ(n.back(), w.back());                // one extended timestamp, updated in place
  }
  EXPECT_EQ(changed, 1);
}

}  // namespace
}  // namespace tarnwick::testing
