// Peak memory of the real binary on the archives that once grew it without
// bound: the longest entry name a ZIP can hold, and a distribution with
// 70,000 entries. The peaks are printed as measurements; only the bounds the
// tool promises are checked, never its speed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "archive/streams/zip_reader.h"
#include "archive_tools.h"
#include "test_util.h"

extern char** environ;

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

struct Measured {
  int status = -1;  // exit status, or 128 + signal
  long peakKiB = 0;
  std::string err;
};

// Runs tarnwick with standard input at its end and reads the child's peak
// resident set size from the kernel's accounting of it.
Measured RunMeasured(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                     const fs::path& scratch) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{TARNWICK_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argStrings.size() + 1);
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const fs::path errPath = scratch / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, TARNWICK_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Measured m;
  if (rc != 0) return m;
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m.peakKiB = usage.ru_maxrss;
  m.err = ReadFile(errPath);
  return m;
}

constexpr long kMiB = 1024;  // in KiB

// Under AddressSanitizer memory holds shadow bytes and a quarantine, so a peak
// says nothing about the program's own use.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasurable = false;
#else
constexpr bool kMeasurable = true;
#endif

TEST(ArchiveBounds, TheLongestEntryNameEndsInOneFailureLine) {
  TempDir dir;
  auto corpus = RunProcess(FindTool("python3"), {std::string(TARNWICK_SOURCE_DIR) + "/fuzz/make_archive_corpus.py",
                                                 (dir.path() / "corpus").string()});
  ASSERT_EQ(corpus.status, 0) << corpus.err;
  fs::create_directory(dir.path() / "tmp");
  auto m = RunMeasured({"theme", "update", "--jar-path", (dir.path() / "corpus/long_name.zip").string()},
                       {{"TMPDIR", (dir.path() / "tmp").string()}}, dir.path());
  std::printf("[ measured ] 65,535-byte entry name: peak RSS %ld KiB\n", m.peakKiB);
  RecordProperty("long_name_peak_rss_kib", std::to_string(m.peakKiB));
  EXPECT_EQ(m.status, 1);
  EXPECT_TRUE(m.err.starts_with("✖ Error unzipping zip file: mkdir(")) << m.err;
  // One failure line, then the one that names the kept working directory.
  const std::size_t firstEnd = m.err.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_TRUE(
      m.err.substr(firstEnd + 1).starts_with("The working directories are kept: " + (dir.path() / "tmp").string()))
      << m.err;
  EXPECT_EQ(m.err.find('\n', firstEnd + 1), m.err.size() - 1) << m.err;
  if (kMeasurable) {
    EXPECT_LT(m.peakKiB, 64 * kMiB);
  }
}

// A demo distribution with this many extra small files under its top folder.
constexpr const char* kAddEntries = R"(
import sys, zipfile
path, top, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(path, 'a', compression=zipfile.ZIP_DEFLATED) as zf:
    for i in range(count):
        zf.writestr('%s/static/d%03d/file-with-a-typical-name-%05d.css' % (top, i // 1000, i), 'body{}\n')
)";

TEST(ArchiveBounds, SeventyThousandEntriesExtractAndRepack) {
  if (!kMeasurable) GTEST_SKIP() << "a measurement; sanitizers distort it";
  constexpr int kExtra = 70000;
  TempDir dir;
  const fs::path zip = dir.path() / "many.zip";
  auto demo = WriteDemoDistribution(zip);
  ASSERT_EQ(demo.status, 0) << demo.err;
  auto grow = RunProcess(FindTool("python3"),
                         {"-c", kAddEntries, zip.string(), "brisolt-dunmoor-dedicated-4.2.0", std::to_string(kExtra)});
  ASSERT_EQ(grow.status, 0) << grow.err;
  auto before = archive::ZipReader::Open(zip.string());
  ASSERT_TRUE(before) << before.error().message;
  const std::size_t entries = before->entries().size();

  // A jar tool that accepts every update unchanged: only tarnwick is measured.
  WriteFile(dir.path() / "jdk/bin/jar", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir.path() / "jdk/bin/jar", fs::perms::owner_all);
  fs::create_directory(dir.path() / "tmp");
  auto m = RunMeasured({"theme", "update", "--jar-path", zip.string()},
                       {{"TMPDIR", (dir.path() / "tmp").string()}, {"JAVA_HOME", (dir.path() / "jdk").string()}},
                       dir.path());
  // Linear in the entries: the metadata map keeps a full header copy of each
  // file until the repack, which writes its own directory beside it.
  const long bound = 32 * kMiB + static_cast<long>(entries);  // 1 KiB per entry
  std::printf("[ measured ] %zu entries: peak RSS %ld KiB (%ld bytes per entry over 32 MiB; checked bound %ld KiB)\n",
              entries, m.peakKiB, (m.peakKiB - 32 * kMiB) * 1024 / static_cast<long>(entries), bound);
  RecordProperty("many_entries_peak_rss_kib", std::to_string(m.peakKiB));
  ASSERT_EQ(m.status, 0) << m.err;
  auto after = archive::ZipReader::Open(zip.string() + ".modified.zip");
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->entries().size(), entries);  // directory entries too
  EXPECT_LT(m.peakKiB, bound);
}

}  // namespace
}  // namespace tarnwick::testing
