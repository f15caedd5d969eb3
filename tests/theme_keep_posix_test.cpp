// A kept theme end to end: `theme export` out of one release and
// `theme update --apply` into another, with the real binary, the real JDK jar
// tool and distributions from the demo generator, read back with python.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "archive_tools.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPython = FindTool("python3");

// The frontend jar's chain inside a demo distribution of that version.
std::vector<std::string> FrontendChain(const std::string& version) {
  // The names go from the outside in: dunmoor.jar lies in the zip, and the frontend jar lies in
  // dunmoor.jar. ListNested follows them in that order. An empty chain in their place lists the
  // zip itself.
  return {"brisolt-dunmoor-dedicated-" + version + "/dunmoor.jar", "BOOT-INF/lib/dunmoor-frontend-" + version + ".jar"};
}

// The demo's entries carry 2024-03-14 09:26:52 as their MS-DOS time, read as UTC.
constexpr std::int64_t kDemoTime = 1710408412;

// Each test builds the releases it needs, in a directory of its own. The binary works in a
// separate tmp below it, so that leftovers can be counted.
class ThemeKeepTest : public ::testing::Test {
 protected:
  // TMPDIR must exist before the first run, and TempDirs would throw without it.
  ThemeKeepTest() { fs::create_directory(tmp()); }

  fs::path tmp() const { return dir_ / "tmp"; }

  fs::path MakeDemo(const std::string& name, const std::vector<std::string>& options = {}) {
    fs::path zip = dir_ / name;
    auto r = WriteDemoDistribution(zip, options);
    // This is an EXPECT because an ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(r.status, 0) << r.err;
    return zip;
  }

  ProcessResult Run(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    ProcessOptions options;
    options.env = {{"TMPDIR", tmp().string()}, {"TZ", "UTC"}};
    // The caller's variables come last, so they win over TMPDIR and TZ. One given as nullopt is
    // removed from the child's environment.
    for (const auto& [k, v] : env) options.env[k] = v;
    return RunTarnwick(args, options);
  }

  // Counts the direct entries of tmp. A finished or refused run should leave 0, and a failed apply
  // keeps its directories.
  size_t TempDirs() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(tmp()), fs::directory_iterator()));
  }

  TempDir dir_;
};

TEST_F(ThemeKeepTest, ExportedThemeChangedAndAppliedToANewerRelease) {
  fs::path v42 = MakeDemo("dunmoor-dedicated-4.2.0.zip");
  fs::path v43 = MakeDemo("dunmoor-dedicated-4.3.0.zip", {"--version", "4.3.0"});
  // The folder acme doesn't exist either, so the export has to create the parent as well.
  const fs::path theme = dir_ / "acme/theme";

  auto exported = Run({"theme", "export", "--jar-path", v42.string(), "--to", theme.string()});
  ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
  EXPECT_EQ(exported.err, "");
  EXPECT_EQ(exported.out,
            "Unzipping Dunmoor Dedicated .zip file...\n✓ Theme exported: 6 files.\nDone.\n"
            "The theme has been exported to: " +
                theme.string() + "\n");
  EXPECT_EQ(TempDirs(), 0u);
  // Every file of public and templates, with its entry's bytes and time,
  // and the base beside them (theme_base_posix_test.cpp reads it).
  const Entries original42 = ListNested(v42, FrontendChain("4.2.0"));
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(theme)) {
    // theme-base.json is written by the export and has no entry in the jar to compare with.
    if (!e.is_regular_file() || e.path() == theme / "theme-base.json") continue;
    ++files;
    std::string name = fs::relative(e.path(), theme).generic_string();
    ASSERT_TRUE(original42.contains(name)) << name;
    EXPECT_TRUE(SameBytes(ReadFile(e.path()), original42.at(name))) << name;
    struct stat st {};
    // stat gives seconds since 1970 directly, while fs::last_write_time counts from a starting
    // point that the standard leaves open.
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    // The day begins at 1710374400, and 09:26:52 is 34012 seconds later, which makes 1710408412.
    // The fixed TZ of Run makes this hold on machines in other zones.
    EXPECT_EQ(st.st_mtim.tv_sec, kDemoTime) << name;
  }
  // Without the count, an export that wrote nothing would pass the loop.
  EXPECT_EQ(files, 6);
  EXPECT_EQ(std::vector<std::string>({"public", "templates", "theme-base.json"}), [&] {
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(theme)) top.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::ranges::sort(top);
    return top;
  }());

  const std::string css = ":root { --brand-primary: #8b1e3f; }\n";
  const std::string banner = "<div class=\"banner\">ACME</div>\n";
  WriteFile(theme / "public/css/theme.css", css);
  fs::create_directories(theme / "templates/partials");
  WriteFile(theme / "templates/partials/banner.html", banner);
  // What a file manager and version control leave behind is not for the
  // server: a hidden file, and a hidden folder, counted once and never
  // looked into (the pipe in it is not refused).
  WriteFile(theme / "public/css/.DS_Store", "finder\n");
  fs::create_directories(theme / "templates/.svn");
  WriteFile(theme / "templates/.svn/entries", "12\n");
  ASSERT_EQ(::mkfifo((theme / "templates/.svn/pipe").c_str(), 0600), 0);

  auto applied = Run({"theme", "update", "--jar-path", v43.string(), "--apply", theme.string()});
  ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
  EXPECT_EQ(applied.err, "");
  // One of the six exported files was changed, so five are kept, and banner.html is the one added.
  // The two hidden ones are .DS_Store and the folder .svn itself; the entries and the pipe inside
  // it don't count.
  EXPECT_TRUE(
      applied.out.starts_with("Unzipping Dunmoor Dedicated .zip file...\n"
                              "✓ Theme applied to the frontend files: 1 applied, 1 added, 5 kept from the release, 0 "
                              "forced, 2 hidden left out.\n"
                              "Repacking the Dunmoor .zip file...\n"))
      << applied.out;
  // An apply has its changes from the folder already, so it must not stop and wait for a key.
  EXPECT_EQ(applied.out.find("Press Enter"), std::string::npos);
  EXPECT_TRUE(applied.out.ends_with("Done.\nThe new Dunmoor .zip file has been created at: " + v43.string() +
                                    ".modified.zip\n"))
      << applied.out;
  EXPECT_EQ(TempDirs(), 0u) << "the working directories are removed after a finished run";

  // The frontend jar of 4.3.0 with the changed and the added file; every
  // other entry, its 4.3.0 manifest included, as it was.
  const fs::path out = v43.string() + ".modified.zip";
  const Entries before = ListNested(v43, FrontendChain("4.3.0"));
  const Entries after = ListNested(out, FrontendChain("4.3.0"));
  EXPECT_EQ(after.at("public/css/theme.css"), css);
  EXPECT_EQ(after.at("templates/partials/banner.html"), banner);
  // The theme comes from 4.2.0, but the jar must still be that of 4.3.0.
  EXPECT_NE(after.at("META-INF/MANIFEST.MF").find("Implementation-Version: 4.3.0"), std::string::npos);
  for (const auto& [name, data] : before) {
    // theme.css is the one entry of the release that was meant to change, and its new text was
    // checked above.
    if (name == "public/css/theme.css") continue;
    ASSERT_TRUE(after.contains(name)) << name;
    EXPECT_EQ(after.at(name), data) << name;
  }
  // Nothing hidden reached the jar.
  for (const auto& [name, data] : after)
    EXPECT_TRUE(before.contains(name) || name.starts_with("templates/partials/")) << name;
  // The rest of the distribution is untouched.
  for (const char* name : {"README.txt", "bin/dunmoor.sh", "conf/application.properties"}) {
    // These entries lie in the outer zip, beside dunmoor.jar, so they are read with an empty
    // chain.
    const std::string path = std::string("brisolt-dunmoor-dedicated-4.3.0/") + name;
    EXPECT_EQ(ListNested(out, {}).at(path), ListNested(v43, {}).at(path)) << name;
  }
}

// Sends an unchanged theme through export and apply on the same release and compares the entries
// of the frontend jar, names and bytes.
TEST_F(ThemeKeepTest, AnUnchangedExportAppliedGivesTheOriginalFrontendBytes) {
  fs::path zip = MakeDemo("dist.zip");
  const fs::path theme = dir_ / "theme";
  fs::create_directory(theme);  // an empty directory is fine too
  ASSERT_EQ(Run({"theme", "export", "--jar-path", zip.string(), "--to", theme.string()}).status, 0);
  auto r = Run({"theme", "update", "--jar-path", zip.string(), "--apply", theme.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(
      r.out.find("✓ Theme applied to the frontend files: 0 applied, 0 added, 6 kept from the release, 0 forced.\n"),
      std::string::npos);
  EXPECT_EQ(ListNested(zip.string() + ".modified.zip", FrontendChain("4.2.0")),
            ListNested(zip, FrontendChain("4.2.0")));
}

TEST_F(ThemeKeepTest, AFailedApplyKeepsAndNamesTheWorkingDirectories) {
  fs::path zip = MakeDemo("dist.zip");
  // The theme is made by hand and has no base, and the apply still accepts it. Its one file has a
  // name that can be looked for in the directories that are kept.
  fs::create_directories(dir_ / "theme/public");
  WriteFile(dir_ / "theme/public/extra.css", "a {}\n");
  // A jar tool that is there but fails, so the run gets past its early checks.
  fs::create_directories(dir_ / "jdk/bin");
  // Status 3 comes back in the message below, which shows that this script was the jar tool that
  // ran.
  WriteFile(dir_ / "jdk/bin/jar", "#!/bin/sh\nexit 3\n");
  // WriteFile creates a file without the right to execute it, so the script couldn't be started
  // without this.
  fs::permissions(dir_ / "jdk/bin/jar", fs::perms::owner_all);
  auto r = Run({"theme", "update", "--jar-path", zip.string(), "--apply", (dir_ / "theme").string()},
               {{"JAVA_HOME", (dir_ / "jdk").string()}});
  EXPECT_EQ(r.status, 1);
  std::smatch m;
  // The directory's path goes into a regular expression, so its special characters get a
  // backslash: a.b becomes a\.b. The parentheses around it capture the whole path, which the test
  // uses below.
  const std::string dir = " (" + std::regex_replace(tmp().string(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                          "/dunmoor-dedicated[0-9]+)";
  // regex_match has to cover the whole of the error output, so a line too many fails as well. The
  // pattern stands there three times, once for each directory kept.
  ASSERT_TRUE(std::regex_match(r.err, m,
                               std::regex("✖ Error updating the Dunmoor frontend .jar file: exit status 3\n"
                                          "The working directories are kept:" +
                                          dir + dir + dir + "\n")))
      << r.err;
  EXPECT_EQ(TempDirs(), 3u);
  // The third directory named holds the theme's files as they were laid out for the jar tool, so a
  // user can look at them after the failure.
  EXPECT_TRUE(fs::exists(fs::path(m[3].str()) / "public/extra.css"));
  EXPECT_FALSE(fs::exists(zip.string() + ".modified.zip"));
}

// Each refused theme or export directory: the one failure line, status 1, and
// nothing unpacked or written.
TEST_F(ThemeKeepTest, RefusedDirectories) {
  fs::path zip = MakeDemo("dist.zip");
  // Makes an empty directory of that name, which the lines below spoil in one way each, so that a
  // refusal has a single cause.
  auto theme = [&](const std::string& name) {
    fs::path d = dir_ / name;
    fs::create_directories(d);
    return d;
  };
  const fs::path missing = dir_ / "missing";
  const fs::path file = dir_ / "file";
  WriteFile(file, "not a directory\n");
  const fs::path empty = theme("empty");
  const fs::path capital = theme("capital");
  fs::create_directories(capital / "Public/css");
  const fs::path stray = theme("stray");
  fs::create_directories(stray / "public");
  WriteFile(stray / "notes.txt", "\n");
  const fs::path publicFile = theme("public-file");
  WriteFile(publicFile / "public", "\n");
  const fs::path topLink = theme("top-link");
  // The link leads to a real directory, so a check that followed it would find nothing wrong. The
  // export to a link uses it again.
  fs::create_directory_symlink(empty, topLink / "templates");
  const fs::path link = theme("link");
  fs::create_directories(link / "public/css");
  fs::create_symlink("/etc/passwd", link / "public/css/theme.css");
  const fs::path fifo = theme("fifo");
  fs::create_directories(fifo / "templates");
  // Opening a pipe for reading would wait for a writer, so the refusal has to come from the file's
  // type and not from reading it.
  ASSERT_EQ(::mkfifo((fifo / "templates/layout.html").c_str(), 0600), 0);
  const fs::path socket = theme("socket");
  fs::create_directories(socket / "public");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (socket / "public/s").string();
  // sun_path is a small array of fixed size. Staying below its size leaves room for the closing
  // zero, which is there because address starts out zeroed.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  // bind creates the socket's file, and the file stays after the descriptor is closed.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  const fs::path device = theme("device");
  fs::create_directories(device / "public");
  // Making a device usually takes root. The result is kept, and the case is added further down
  // just where it worked.
  const bool haveDevice = ::mknod((device / "public/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const fs::path full = theme("full");
  WriteFile(full / "x", "\n");

  const std::string apply = "✖ Can't apply the theme: ";
  const std::string exportTo = "✖ Can't export the theme: ";
  // flags holds the option under test with its value, and its first element also decides between
  // update and export. err is the whole error line without its newline.
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    std::string err;
  };
  std::vector<Case> cases = {
      {"missing", {"--apply", missing.string()}, apply + "stat('" + missing.string() + "'): No such file or directory"},
      {"empty value", {"--apply="}, apply + "stat(''): No such file or directory"},
      {"a file", {"--apply", file.string()}, apply + "'" + file.string() + "' is not a directory"},
      {"neither folder",
       {"--apply", empty.string()},
       apply + "'" + empty.string() + "' holds neither public nor templates"},
      {"Public in capitals",
       {"--apply", capital.string()},
       apply + "'" + (capital / "Public").string() +
           "' is neither public nor templates, the only folders a theme directory may hold"},
      {"a file beside public",
       {"--apply", stray.string()},
       apply + "'" + (stray / "notes.txt").string() +
           "' is neither public nor templates, the only folders a theme directory may hold"},
      {"public a file",
       {"--apply", publicFile.string()},
       apply + "'" + (publicFile / "public").string() + "' is not a directory"},
      {"templates a link",
       {"--apply", topLink.string()},
       apply + "'" + (topLink / "templates").string() + "' is a symbolic link"},
      {"a link inside",
       {"--apply", link.string()},
       apply + "'" + (link / "public/css/theme.css").string() + "' is a symbolic link"},
      {"a named pipe inside",
       {"--apply", fifo.string()},
       apply + "'" + (fifo / "templates/layout.html").string() + "' is a named pipe"},
      {"a socket inside", {"--apply", socket.string()}, apply + "'" + (socket / "public/s").string() + "' is a socket"},
      {"export into a file", {"--to", file.string()}, exportTo + "'" + file.string() + "' is not a directory"},
      {"export into a full directory", {"--to", full.string()}, exportTo + "'" + full.string() + "' is not empty"},
      {"export to an empty value", {"--to="}, exportTo + "no directory given"},
      // The export is renamed into place, which neither would take.
      {"export to a link",
       {"--to", topLink.string() + "/templates"},
       exportTo + "'" + (topLink / "templates").string() + "' is a symbolic link"},
      {"export to ..",
       {"--to", (empty / "..").string()},
       exportTo + "'" + (empty / "..").string() + "' does not name a directory of its own"},
  };
  if (haveDevice)
    cases.push_back({"a device inside",
                     {"--apply", device.string()},
                     apply + "'" + (device / "public/null").string() + "' is a device"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The form with the equals sign carries an empty value in the same argument, so it is compared
    // on its own. The other flags in the table belong to the export.
    std::vector<std::string> args = {"theme", c.flags[0] == "--apply" || c.flags[0] == "--apply=" ? "update" : "export",
                                     "--jar-path", zip.string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.status, 1);
    // The "Unzipping" line is missing too, so the directory is checked before the release is
    // unpacked.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(TempDirs(), 0u);
  }
  // The export that was refused for a full directory must leave the file in it alone.
  EXPECT_EQ(ReadFile(full / "x"), "\n");
  EXPECT_FALSE(fs::exists(zip.string() + ".modified.zip"));
}

TEST_F(ThemeKeepTest, AFailedExportLeavesNoWorkingDirectory) {
  WriteFile(dir_ / "text.zip", "not an archive\n");
  // This zip is a proper archive, but its frontend jar is called dunmoor-ui-4.2.0.jar, which the
  // pattern dunmoor-frontend-*.jar doesn't match. The run therefore fails later than with
  // text.zip, which can't be read as an archive at all.
  fs::path noFrontend = MakeDemo("no-frontend.zip", {"--frontend", "dunmoor-ui-4.2.0.jar"});
  const struct {
    fs::path zip;
    std::string err;
  } cases[] = {
      {dir_ / "text.zip", "✖ Error unzipping zip file: zip: not a valid zip file\n"},
      {noFrontend, "✖ A file dunmoor-frontend-*.jar was not found in the zip file. Is this a correct Dunmoor? <nil>\n"},
  };
  for (const auto& c : cases) {
    auto r = Run({"theme", "export", "--jar-path", c.zip.string(), "--to", (dir_ / "theme").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(TempDirs(), 0u);
    // The target must not be left behind as an empty folder either.
    EXPECT_FALSE(fs::exists(dir_ / "theme"));
  }
}

// A tmpfs of the given size mounted for the test, gone with the object.
class SmallFileSystem {
 public:
  // A mount that fails isn't an error here: mounted() then gives false and why() the reason, and
  // the caller has to ask before using the directory.
  SmallFileSystem(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tarnwick-test", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    // errno is read at once, before another call can change it.
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    // With MNT_DETACH the file system leaves the tree even while something still uses it. This has
    // to happen before the directory around it is removed, which holds for an object local to the
    // test, as the fixture's dir_ goes later.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Fills the file system with one file, then frees `room` bytes of it.
  void Fill(const std::string& name, off_t room) const {
    // The ASSERT below returns from Fill alone and not from the test that called it.
    const fs::path path = at_ / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(64 * 1024, 'f');
    off_t written = 0;
    for (;;) {
      ssize_t n = ::write(fd, block.data(), block.size());
      // The last blocks may be taken in part: a short write is added up, and the next one fails
      // with the device full.
      if (n <= 0) break;
      written += n;
    }
    // This stands directly after the failed write, because a later call could change errno.
    // Another error would mean that the file system isn't full.
    EXPECT_EQ(errno, ENOSPC);
    // With 524288 bytes written and a room of 8192 the file is cut to 516096. If less than room
    // was written, it is cut to 0.
    EXPECT_EQ(::ftruncate(fd, written > room ? written - room : 0), 0);
    ::close(fd);
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

// With no room left, an export fails and leaves --to as it was given, absent
// or empty, with no partial folder beside it; once there is room, the same
// command works.
TEST_F(ThemeKeepTest, AnExportOntoAFullFileSystemLeavesItsTargetAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  SmallFileSystem small(dir_ / "small", "512k");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << small.why();
  // The zip lies outside the small file system, and so does tmp. Building the release and
  // unpacking it have room, and just the writing of the export runs out.
  fs::path zip = MakeDemo("dist.zip");
  const struct {
    const char* what;
    bool given;  // --to exists, empty
  } cases[] = {{"--to missing", false}, {"--to an empty directory", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir_ / "small" / (c.given ? "given" : "new");
    if (c.given) fs::create_directory(target);
    // Room for a file or two of the six, so the export fails part way.
    small.Fill("filler", 8192);
    auto r = Run({"theme", "export", "--jar-path", zip.string(), "--to", target.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("✖ Error exporting the theme: ") && r.err.ends_with("): No space left on device\n"))
        << r.err;
    // A target that was missing stays missing, and one that was there stays there and empty.
    EXPECT_EQ(fs::exists(target), c.given);
    if (c.given) {
      EXPECT_TRUE(fs::is_empty(target));
    }
    // The whole directory is listed, so a partial folder is found under whatever name the export
    // gave it.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ / "small")) left.push_back(e.path().filename().string());
    std::ranges::sort(left);
    const std::vector<std::string> expected =
        c.given ? std::vector<std::string>{"filler", "given"} : std::vector<std::string>{"filler"};
    EXPECT_EQ(left, expected);
    EXPECT_EQ(TempDirs(), 0u);

    // Removing the filler gives the space back. The same command then has to work, which it
    // wouldn't if the failed run had left something in the way.
    fs::remove(dir_ / "small/filler");
    auto retry = Run({"theme", "export", "--jar-path", zip.string(), "--to", target.string()});
    ASSERT_EQ(retry.status, 0) << retry.out << retry.err;
    EXPECT_NE(retry.out.find("✓ Theme exported: 6 files.\n"), std::string::npos) << retry.out;
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(target)) files += e.is_regular_file();
    EXPECT_EQ(files, 7);  // and theme-base.json
    // The next case starts from an empty file system again; otherwise this folder would turn up in
    // its list.
    fs::remove_all(target);
  }
}

}  // namespace
}  // namespace tarnwick::testing
