// A kept theme with its base, end to end: `theme export` out of 4.2.0, the
// operator's changes, and `theme update --apply` (with --dry-run and --force)
// and `theme rebase` against a 4.3.0 in which the vendor changed files too,
// with the real binary, the real JDK jar tool and the demo generator.

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive_tools.h"
#include "core/sha256.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPython = FindTool("python3");

// Reads the entries of the frontend jar through the two archives around it. The version is part of
// both names, so it has to be that of the release: the .modified.zip made from 4.3.0 is still read
// with "4.3.0".
Entries Frontend(const fs::path& zip, const std::string& version) {
  return ListNested(
      zip,
      {"brisolt-dunmoor-dedicated-" + version + "/dunmoor.jar", "BOOT-INF/lib/dunmoor-frontend-" + version + ".jar"},
      false);
}

// Every file below dir, by relative path, with its bytes.
Entries FilesBelow(const fs::path& dir) {
  Entries files;
  // A missing directory counts as one without files, where the iterator would throw.
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = ReadFile(e.path());
  return files;
}

// Gives each test two releases, 4.2.0 that the theme is taken from and 4.3.0 that it is applied
// to, and an empty directory which the binary gets as TMPDIR. The tests then play three states of
// a file against each other: its digest in the base, its bytes in the theme and its bytes in the
// release.
class ThemeBaseTest : public ::testing::Test {
 protected:
  ThemeBaseTest() {
    // This must exist before the first Run, and TempDirs would throw without it. The zips lie
    // outside it, so whatever is counted there was left by the binary.
    fs::create_directory(tmp());
    // Without options the generator makes version 4.2.0, which the lookups through Frontend rely
    // on.
    v42_ = MakeDemo("dunmoor-dedicated-4.2.0.zip", {});
    // The vendor's 4.3.0: a fix in a file the operator never touches, a
    // change to one the operator changes too, a template dropped and an
    // image added where the operator adds one of the same name.
    v43_ = MakeDemo("dunmoor-dedicated-4.3.0.zip",
                    {"--version", "4.3.0", "--change", "public/css/login.css", "--change", "public/css/theme.css",
                     "--drop", "templates/login.html", "--add", "public/img/banner.svg"});
  }

  fs::path tmp() const { return dir_ / "tmp"; }

  fs::path MakeDemo(const std::string& name, const std::vector<std::string>& options) {
    fs::path zip = dir_ / name;
    auto r = WriteDemoDistribution(zip, options);
    // This is an EXPECT because an ASSERT returns without a value and so can't stand in a function
    // that returns a path.
    EXPECT_EQ(r.status, 0) << r.err;
    return zip;
  }

  ProcessResult Run(const std::vector<std::string>& args) {
    ProcessOptions options;
    // With its own TMPDIR a test can count what a run leaves behind, undisturbed by other
    // programs. The fixed TZ keeps file times the same on machines in other zones.
    options.env = {{"TMPDIR", tmp().string()}, {"TZ", "UTC"}};
    return RunTarnwick(args, options);
  }

  // Counts the direct entries of tmp, whatever their names. 0 after a run means that its working
  // directories are gone.
  size_t TempDirs() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(tmp()), fs::directory_iterator()));
  }

  // The theme's path is the value of --apply, so it must follow that flag directly; further flags
  // such as --dry-run go to the end. A run that succeeds writes its output beside the input, under
  // the name of the zip with .modified.zip added.
  ProcessResult Apply(const fs::path& zip, const fs::path& theme, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"theme", "update", "--jar-path", zip.string(), "--apply", theme.string()};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  // The target doesn't exist yet and is made by the export. It also holds theme-base.json, which
  // later runs read.
  fs::path Export(const fs::path& zip, const std::string& name) {
    fs::path theme = dir_ / name;
    auto r = Run({"theme", "export", "--jar-path", zip.string(), "--to", theme.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return theme;
  }

  // The operator's theme: theme.css and layout.html changed, login.html
  // changed (4.3.0 drops it), two files added (4.3.0 has its own banner.svg),
  // app.js deleted; login.css and logo.svg left as exported.
  fs::path OperatorTheme() {
    // The export writes the base with the 4.2.0 digests. The edits below leave that file alone, so
    // a changed file no longer matches its digest, and this tells the operator's changes from the
    // vendor's.
    fs::path theme = Export(v42_, "theme");
    WriteFile(theme / "public/css/theme.css", ":root { --brand-primary: #8b1e3f; }\n");
    WriteFile(theme / "templates/layout.html", "<!DOCTYPE html><title>ACME</title>\n");
    WriteFile(theme / "templates/login.html", "<form>ACME sign-in</form>\n");
    // 4.2.0 has no banner.svg, so the base doesn't name it and the file counts as added by the
    // theme.
    WriteFile(theme / "public/img/banner.svg", "<svg>ACME</svg>\n");
    fs::create_directories(theme / "templates/partials");
    WriteFile(theme / "templates/partials/footer.html", "<footer>ACME</footer>\n");
    // The base still names app.js, so its absence shows as a deletion. The apply answers with the
    // release's own file.
    fs::remove(theme / "public/js/app.js");
    return theme;
  }

  // The zips, the themes and the output lie in here and go away with it.
  TempDir dir_;
  fs::path v42_, v43_;
};

// Compares the base with the release and not with the exported files. An export that wrote wrong
// bytes and recorded their digests would fail here.
TEST_F(ThemeBaseTest, ExportRecordsTheBase) {
  const fs::path theme = Export(v42_, "theme");
  const Entries frontend = Frontend(v42_, "4.2.0");
  const std::string text = ReadFile(theme / "theme-base.json");
  auto manifest = nlohmann::json::parse(text);
  EXPECT_EQ(manifest["distribution"], "dunmoor-dedicated-4.2.0.zip");
  EXPECT_EQ(manifest["frontend"], "dunmoor-frontend-4.2.0.jar");
  std::map<std::string, std::string> expected;
  // The jar has entries outside these two folders, such as its manifest, which are no part of a
  // theme.
  for (const auto& [name, data] : frontend)
    if (name.starts_with("public/") || name.starts_with("templates/")) expected[name] = Sha256Hex(data);
  using Digests = std::map<std::string, std::string>;
  // Comparing whole maps catches a missing path, a surplus one and a wrong digest alike.
  EXPECT_EQ(manifest["files"].get<Digests>(), expected);
  // Without the count, two empty maps would pass as equal.
  EXPECT_EQ(expected.size(), 6u);
  // One file a line, so that a diff of it names the file.
  EXPECT_NE(text.find("\n    \"public/css/login.css\": \"" + expected["public/css/login.css"] + "\",\n"),
            std::string::npos)
      << text;
}

// An unchanged export applied to the release it came from changes no entry
// of the output, byte for byte: dunmoor.jar, and so the frontend jar in it,
// come out as they went in.
TEST_F(ThemeBaseTest, AnUnchangedExportLeavesTheReleaseAsItWas) {
  const fs::path theme = Export(v42_, "theme");
  auto r = Apply(v42_, theme);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The six files match their digests in the base, so the theme has no change to bring in and the
  // release's copies stay.
  EXPECT_NE(r.out.find("✓ Theme applied to the frontend files: 0 applied, 0 added, 6 kept from the release, 0 "
                       "forced.\n"),
            std::string::npos)
      << r.out;
  // With an empty chain the entries of the outer zip are listed. dunmoor.jar is then one block of
  // bytes, so a jar inside it that was merely packed anew would show as a difference.
  const Entries in = ListNested(v42_, {}, false);
  const Entries out = ListNested(v42_.string() + ".modified.zip", {}, false);
  // Equal counts, with each input name found in the output below, leave no room for an entry too
  // many.
  ASSERT_EQ(out.size(), in.size());
  for (const auto& [name, data] : in) {
    ASSERT_TRUE(out.contains(name)) << name;
    EXPECT_TRUE(SameBytes(out.at(name), data)) << name;
  }
  EXPECT_EQ(TempDirs(), 0u);
}

TEST_F(ThemeBaseTest, DryRunListsEveryPathAndWritesNothing) {
  const fs::path theme = OperatorTheme();
  // The snapshot takes in theme-base.json, so a dry run that rewrote the base would be noticed.
  const Entries before = FilesBelow(theme);
  auto r = Apply(v43_, theme, {"--dry-run"});
  // A conflict gives status 1 in a dry run too, so a script can use it as a test before the real
  // apply.
  EXPECT_EQ(r.status, 1);
  // The eight lines join the paths of the theme and the release, sorted. login.css is kept because
  // just the vendor changed it, and layout.html is applied because just the operator did. app.js
  // is listed although the theme no longer has it.
  EXPECT_EQ(r.out,
            "Unzipping Dunmoor Dedicated .zip file...\n"
            "kept      public/css/login.css\n"
            "conflict  public/css/theme.css (changed in the theme and in the release)\n"
            "conflict  public/img/banner.svg (added in the theme, and the release has its own)\n"
            "kept      public/img/logo.svg\n"
            "kept      public/js/app.js\n"
            "applied   templates/layout.html\n"
            "conflict  templates/login.html (changed in the theme, no longer in the release)\n"
            "added     templates/partials/footer.html\n");
  EXPECT_EQ(r.err,
            "✖ Can't apply the theme: 3 files were changed both in the theme and by the release; merge the release's "
            "version into the theme and run theme rebase, or give --force to apply the theme's version\n");
  // --force turns each conflict into the theme's file, and the run would go on.
  auto forced = Apply(v43_, theme, {"--dry-run", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.err, "");
  EXPECT_NE(forced.out.find("forced    public/css/theme.css (changed in the theme and in the release)\n"),
            std::string::npos)
      << forced.out;
  // The four counts add up to the same eight paths: 1 + 1 + 3 + 3. The three conflicts have become
  // the three forced files.
  EXPECT_TRUE(forced.out.ends_with("✓ Nothing was written: 1 applied, 1 added, 3 kept from the release, 3 forced.\n"))
      << forced.out;
  // Nothing at all is left: no working directory, no output, the theme as it was.
  EXPECT_EQ(TempDirs(), 0u);
  EXPECT_FALSE(fs::exists(v43_.string() + ".modified.zip"));
  EXPECT_EQ(FilesBelow(theme), before);
}

TEST_F(ThemeBaseTest, AConflictStopsBeforeAnythingIsWritten) {
  const fs::path theme = OperatorTheme();
  auto r = Apply(v43_, theme);
  EXPECT_EQ(r.status, 1);
  // Unlike the dry run, a real apply lists the conflicts alone and leaves out the kept, applied
  // and added paths.
  EXPECT_EQ(r.out,
            "Unzipping Dunmoor Dedicated .zip file...\n"
            "conflict  public/css/theme.css (changed in the theme and in the release)\n"
            "conflict  public/img/banner.svg (added in the theme, and the release has its own)\n"
            "conflict  templates/login.html (changed in the theme, no longer in the release)\n");
  EXPECT_EQ(r.err,
            "✖ Can't apply the theme: 3 files were changed both in the theme and by the release; merge the release's "
            "version into the theme and run theme rebase, or give --force to apply the theme's version\n");
  EXPECT_FALSE(fs::exists(v43_.string() + ".modified.zip"));
  EXPECT_EQ(TempDirs(), 0u) << "the working directories are removed";
}

// Each row of the comparison, in the output's frontend jar.
TEST_F(ThemeBaseTest, ForceAppliesTheThemeWhereTheReleaseChangedItToo) {
  // The three files in conflict come from the theme here, while files that the theme left
  // unchanged still come from the release. So --force settles conflicts and doesn't switch off the
  // comparison.
  const fs::path theme = OperatorTheme();
  auto r = Apply(v43_, theme, {"--force"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("✓ Theme applied to the frontend files: 1 applied, 1 added, 3 kept from the release, 3 "
                       "forced.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(TempDirs(), 0u);
  // The rows take their expected bytes either from this jar or from the theme on disk, so the
  // source named in a row says which side has to win.
  const Entries release = Frontend(v43_, "4.3.0");
  const Entries out = Frontend(v43_.string() + ".modified.zip", "4.3.0");
  const struct {
    const char* path;
    std::string expected;
  } rows[] = {
      {"public/css/login.css", release.at("public/css/login.css")},  // the vendor's fix survives
      {"public/img/logo.svg", release.at("public/img/logo.svg")},
      {"public/js/app.js", release.at("public/js/app.js")},  // deleted from the theme: the release's stays
      {"templates/layout.html", ReadFile(theme / "templates/layout.html")},                    // applied
      {"templates/partials/footer.html", ReadFile(theme / "templates/partials/footer.html")},  // added
      {"public/css/theme.css", ReadFile(theme / "public/css/theme.css")},                      // forced
      {"public/img/banner.svg", ReadFile(theme / "public/img/banner.svg")},                    // forced
      {"templates/login.html", ReadFile(theme / "templates/login.html")},                      // forced
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // at() would throw on a missing entry; the ASSERT ends the test with the path in its message
    // instead.
    ASSERT_TRUE(out.contains(row.path));
    EXPECT_EQ(out.at(row.path), row.expected);
  }
  // The base serves the comparison and must not be packed into the jar.
  EXPECT_FALSE(out.contains("theme-base.json"));
}

// The walkthrough: a conflict merged by hand with the release's file from a
// fresh export, the base moved to 4.3.0, and the apply goes through.
TEST_F(ThemeBaseTest, RebaseAfterAMergeLetsTheApplyThrough) {
  const fs::path theme = OperatorTheme();
  // A second directory is needed, since an export refuses a target that isn't empty.
  const fs::path fresh = Export(v43_, "fresh");
  // The merged file is the vendor's 4.3.0 text with one line added. Once the base holds the 4.3.0
  // digest, it counts as changed by the operator alone.
  WriteFile(theme / "public/css/theme.css", ReadFile(fresh / "public/css/theme.css") + ".acme { color: red; }\n");
  // Removing the file accepts that the vendor dropped it. Removing banner.svg below accepts the
  // vendor's image in place of the operator's.
  fs::remove(theme / "templates/login.html");
  fs::remove(theme / "public/img/banner.svg");
  Entries before = FilesBelow(theme);
  // The rebase is meant to rewrite the base, so it is taken out of both snapshots before they are
  // compared.
  before.erase("theme-base.json");

  auto rebased = Run({"theme", "rebase", "--jar-path", v43_.string(), theme.string()});
  ASSERT_EQ(rebased.status, 0) << rebased.out << rebased.err;
  // The count is six again: the six files of 4.2.0 without login.html, and with banner.svg.
  EXPECT_EQ(rebased.out,
            "Unzipping Dunmoor Dedicated .zip file...\n✓ Theme base moved to dunmoor-dedicated-4.3.0.zip: 6 files.\n"
            "Done.\n");
  EXPECT_EQ(rebased.err, "");
  EXPECT_EQ(TempDirs(), 0u);
  Entries after = FilesBelow(theme);
  auto manifest = nlohmann::json::parse(after.at("theme-base.json"));
  after.erase("theme-base.json");
  EXPECT_EQ(after, before) << "only the base is written";
  EXPECT_EQ(manifest["distribution"], "dunmoor-dedicated-4.3.0.zip");
  EXPECT_EQ(manifest["frontend"], "dunmoor-frontend-4.3.0.jar");
  // Left as exported from 4.2.0, login.css keeps its 4.2.0 base, so 4.3.0's
  // fix of it still wins.
  EXPECT_EQ(manifest["files"]["public/css/login.css"], Sha256Hex(ReadFile(theme / "public/css/login.css")));

  auto dry = Apply(v43_, theme, {"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  // Seven paths remain, 2 + 1 + 4, as login.html is now in neither the theme nor the release.
  // theme.css has turned from a conflict into an applied file, and banner.svg is kept because the
  // theme no longer has one.
  EXPECT_EQ(dry.out,
            "Unzipping Dunmoor Dedicated .zip file...\n"
            "kept      public/css/login.css\n"
            "applied   public/css/theme.css\n"
            "kept      public/img/banner.svg\n"
            "kept      public/img/logo.svg\n"
            "kept      public/js/app.js\n"
            "applied   templates/layout.html\n"
            "added     templates/partials/footer.html\n"
            "✓ Nothing was written: 2 applied, 1 added, 4 kept from the release, 0 forced.\n");
  auto r = Apply(v43_, theme);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Entries out = Frontend(v43_.string() + ".modified.zip", "4.3.0");
  EXPECT_EQ(out.at("public/css/theme.css"), ReadFile(theme / "public/css/theme.css"));
  EXPECT_EQ(out.at("public/css/login.css"), Frontend(v43_, "4.3.0").at("public/css/login.css"));
  // The file was dropped on both sides, so nothing may bring it back.
  EXPECT_FALSE(out.contains("templates/login.html"));
}

// Follows a theme without a base through three steps: an apply that can't compare and replaces
// files, a plain rebase that is refused, and a rebase with --init after which the comparison
// works.
TEST_F(ThemeBaseTest, AFolderWithoutABase) {
  const fs::path theme = OperatorTheme();
  fs::remove(theme / "theme-base.json");
  const std::string noBase =
      "The theme has no base (theme-base.json), so every file of it replaces the release's own and the vendor's "
      "changes to them cannot be protected; to record one: tarnwick theme rebase --init --jar-path <the release it "
      "was taken from> " +
      theme.string() + "\n";
  auto r = Apply(v43_, theme);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Without a base, login.css and logo.svg replace the release's files although the operator never
  // changed them. The five are these two, theme.css, banner.svg and layout.html; login.html and
  // footer.html are the two that 4.3.0 doesn't have.
  EXPECT_TRUE(r.out.starts_with("Unzipping Dunmoor Dedicated .zip file...\n" + noBase +
                                "✓ Theme applied to the frontend files: 5 replaced, 2 added.\n"))
      << r.out;

  auto refused = Run({"theme", "rebase", "--jar-path", v42_.string(), theme.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "✖ Can't rebase the theme: '" + theme.string() +
                             "' has no theme-base.json; give --init to record one for the first time\n");
  // The refusal must not create a base on the way.
  EXPECT_FALSE(fs::exists(theme / "theme-base.json"));

  // The base has to come from 4.2.0, the release the theme was taken from. The dry run after it
  // shows this: login.css matches its digest and is kept, theme.css differs and is applied.
  auto init = Run({"theme", "rebase", "--init", "--jar-path", v42_.string(), theme.string()});
  ASSERT_EQ(init.status, 0) << init.err;
  auto dry = Apply(v42_, theme, {"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("kept      public/css/login.css\napplied   public/css/theme.css\n"), std::string::npos)
      << dry.out;
  EXPECT_EQ(TempDirs(), 0u);
}

// Each bad base: one line, status 1, nothing unpacked or written, the base
// file as it was, for the apply, its dry run and the rebase alike.
TEST_F(ThemeBaseTest, BadBasesAreRefused) {
  // The folder is a valid export for this same release, so the base file alone can be the reason
  // for a refusal.
  const fs::path theme = Export(v42_, "theme");
  const fs::path file = theme / "theme-base.json";
  // A well-formed digest, so that the cases about a path fail for the path and not for the hash.
  const std::string hash = Sha256Hex("x");
  // The JSON is put together as text, because a JSON object in memory can't hold the same key
  // twice.
  auto with = [&](const std::string& files) {
    return "{\"distribution\": \"d.zip\", \"frontend\": \"f.jar\", \"files\": {" + files + "}}";
  };
  const std::string quoted = "'" + file.string() + "' ";
  // reason is the start of the message and not the whole, since the parser adds its own words
  // after "does not parse: ". The path public/../conf/a begins like a good one, so looking at its
  // first folder wouldn't be enough to refuse it.
  const struct {
    const char* what;
    std::string text, reason;
  } cases[] = {
      {"not JSON", "{\"files\": ", "does not parse: "},
      {"a path twice", with("\"public/a.css\": \"" + hash + "\", \"public/a.css\": \"" + hash + "\""),
       "names public/a.css twice"},
      {"a path outside", with("\"conf/a.css\": \"" + hash + "\""),
       "names conf/a.css, which is not a file below public/ or templates/"},
      {"a path that climbs", with("\"public/../conf/a\": \"" + hash + "\""),
       "names public/../conf/a, which is not a file below public/ or templates/"},
      {"a folder itself", with("\"templates\": \"" + hash + "\""),
       "names templates, which is not a file below public/ or templates/"},
      {"a short hash", with("\"public/a.css\": \"abc\""),
       "gives public/a.css a SHA-256 that is not 64 lowercase hexadecimal digits"},
      {"a hash in capitals", with("\"public/a.css\": \"" + std::string(64, 'A') + "\""),
       "gives public/a.css a SHA-256 that is not 64 lowercase hexadecimal digits"},
      {"no files", "{\"distribution\": \"d.zip\", \"frontend\": \"f.jar\"}",
       "is not an object of \"distribution\", \"frontend\" (texts) and \"files\" (path: SHA-256)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, c.text);
    for (const auto& [label, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"Can't apply the theme: ", {"theme", "update", "--jar-path", v42_.string(), "--apply", theme.string()}},
             {"Can't apply the theme: ",
              {"theme", "update", "--jar-path", v42_.string(), "--apply", theme.string(), "--dry-run"}},
             {"Can't rebase the theme: ", {"theme", "rebase", "--jar-path", v42_.string(), theme.string()}}}) {
      auto r = Run(args);
      EXPECT_EQ(r.status, 1);
      // Not even the "Unzipping" line appears, so the base is checked before the release is
      // unpacked.
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("✖ " + label + quoted + c.reason)) << r.err;
      // Whatever the parser reports has to fit on the one line.
      EXPECT_EQ(std::ranges::count(r.err, '\n'), 1) << r.err;
      EXPECT_EQ(TempDirs(), 0u);
      // This matters most for the rebase, which would otherwise write this very file.
      EXPECT_EQ(ReadFile(file), c.text);
    }
  }
  EXPECT_FALSE(fs::exists(v42_.string() + ".modified.zip"));
}

}  // namespace
}  // namespace tarnwick::testing
