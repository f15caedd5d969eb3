// Entry sizes around every size the archive code switches at: a whole entry
// (one chunk, deflated on the entry pipeline's workers) against a chunked
// one, the pipeline's bounds on entries and bytes in flight, and the size
// up to which extraction inflates an entry in one piece. Every size is
// round-tripped through the repack and python's zipfile, and through
// python's writer and the extraction. Large entries, deflated in pieces whose
// size and encoder follow the entry's size and data, are read back by every
// reader an operator might use.

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/streams/entry_writer.h"
#include "archive_tools.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::FindTool;
using tarnwick::testing::ReadFile;
using tarnwick::testing::RunProcess;
using tarnwick::testing::SameBytes;
using tarnwick::testing::TempDir;
using tarnwick::testing::WriteFile;

constexpr std::size_t kMiB = 1024 * 1024;

// Text compresses (libdeflate, whole and in pieces); noise does not (ISA-L),
// and its compressed size passes the declared one, which matters at the
// one-piece inflate's limit.
std::string Make(bool text, std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size);
  static const char* const kWords[] = {"theme ", "agent ", "dunmoor ", "class ", "\n", "{ ", "} ", "return "};
  while (s.size() < size) {
    if (text)
      s += kWords[rng() % std::size(kWords)];
    else
      s.push_back(static_cast<char>(rng()));
  }
  s.resize(size);
  return s;
}

std::vector<std::size_t> Sizes() {
  std::vector<std::size_t> sizes{0, 1};
  for (std::size_t edge : {kChunkSize, kMiB})
    for (std::size_t d : {edge - 1, edge, edge + 1}) sizes.push_back(d);
  return sizes;
}

// The names and contents of one tree: every size in both kinds, then more
// small files than the pipeline holds, then files near a chunk that fill its
// byte bound.
std::vector<std::pair<std::string, std::string>> Files() {
  std::vector<std::pair<std::string, std::string>> files;
  std::uint32_t seed = 1;
  for (std::size_t size : Sizes())
    for (bool text : {true, false})
      files.emplace_back((text ? "t-" : "n-") + std::to_string(size), Make(text, size, seed++));
  for (std::size_t i = 0; i < 40; ++i)
    files.emplace_back("small/" + std::to_string(100 + i), Make(i % 3 != 0, 50 + i, seed++));
  for (std::size_t i = 0; i < 8; ++i)
    files.emplace_back("near/" + std::to_string(i), Make(i % 2 == 0, kChunkSize - i, seed++));
  return files;
}

TEST(ArchiveSizes, EverySizeAroundTheSwitchesComesBackThroughPythonAndTheReader) {
  TempDir dir;
  const auto files = Files();
  for (const auto& [name, data] : files) WriteFile(dir / "src" / name, data);

  // Our writer, python's reader.
  ASSERT_TRUE(ZipWithMetadata((dir / "ours.zip").string(), (dir / "src").string(), {}));
  auto check = RunProcess(FindTool("python3"), {"-c", R"(
import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
names = [i.filename for i in z.infolist() if not i.is_dir()]
assert names == sorted(names), names
for i in z.infolist():
    if i.is_dir(): continue
    assert z.read(i) == open(os.path.join(sys.argv[2], i.filename), 'rb').read(), i.filename
print(len(names))
)",
                                                (dir / "ours.zip").string(), (dir / "src").string()});
  EXPECT_EQ(check.out, std::to_string(files.size()) + "\n") << check.err;

  // Python's writer, our reader; then our own archive back through it too.
  auto made = RunProcess(FindTool("python3"), {"-c", R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=5) as z:
    for root, dirs, names in os.walk(sys.argv[2]):
        for n in names:
            p = os.path.join(root, n)
            z.write(p, os.path.relpath(p, sys.argv[2]))
)",
                                               (dir / "python.zip").string(), (dir / "src").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* archive : {"python.zip", "ours.zip"}) {
    fs::path out = dir / (std::string(archive) + ".x");
    fs::create_directory(out);
    ASSERT_TRUE(UnzipWithMetadata((dir / archive).string(), out.string())) << archive;
    for (const auto& [name, data] : files) EXPECT_TRUE(SameBytes(ReadFile(out / name), data)) << archive << " " << name;
  }
}

// Stretches of text and noise, so that text pieces meet data that barely
// compresses at their steps and are cut there.
std::string Mixed(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size)
    s += Make(s.size() / 1000 % 3 != 0, 20000 + rng() % 200000, static_cast<std::uint32_t>(rng()));
  s.resize(size);
  return s;
}

// The archive read back by python's zipfile, unzip, bsdtar and Java's
// ZipInputStream (which the jar tool reads standard input with), each entry
// byte for byte as files says.
void ExpectEveryReaderReads(const std::string& archive, const fs::path& dir,
                            const std::vector<std::pair<std::string, std::string>>& files) {
  fs::path expected = dir / "expected";
  for (const auto& [name, data] : files) WriteFile(expected / name, data);
  auto python = RunProcess(FindTool("python3"), {"-c", R"(
import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    assert z.read(i) == open(os.path.join(sys.argv[2], i.filename), 'rb').read(), i.filename
)",
                                                 archive, expected.string()});
  EXPECT_EQ(python.status, 0) << python.err;
  auto unzip = RunProcess(FindTool("unzip"), {"-tq", archive});
  EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
  fs::create_directories(dir / "bsdtar");
  fs::create_directories(dir / "java");
  auto bsdtar = RunProcess(FindTool("bsdtar"), {"-xf", archive, "-C", (dir / "bsdtar").string()});
  EXPECT_EQ(bsdtar.status, 0) << bsdtar.err;
  auto java = RunProcess(FindTool("sh"), {"-c", "cd \"$1\" && jar x < \"$2\"", "sh", (dir / "java").string(), archive});
  EXPECT_EQ(java.status, 0) << java.err;
  for (const auto& [name, data] : files) {
    EXPECT_TRUE(SameBytes(ReadFile(dir / "bsdtar" / name), data)) << "bsdtar: " << name;
    EXPECT_TRUE(SameBytes(ReadFile(dir / "java" / name), data)) << "ZipInputStream: " << name;
  }
}

TEST(ArchiveSizes, LargeEntriesInPiecesComeBackThroughEveryReader) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"text-pieces-above-256k", Make(true, 8 * kChunkSize + 8 * 4096 + 3, 1)},
      {"text-pieces-of-1m", Make(true, 8 * kLargestChunk + 7, 2)},
      {"mixed", Mixed(9 * kMiB + 5, 3)},
      {"noise", Make(false, 3 * kMiB + 1, 4)},
  };
  for (const auto& [name, data] : files) WriteFile(dir / "src" / name, data);
  const std::string ours = (dir / "ours.zip").string();
  ASSERT_TRUE(ZipWithMetadata(ours, (dir / "src").string(), {}));
  ExpectEveryReaderReads(ours, dir.path(), files);
}

// Large files rewritten in the middle, as the jar tool rewrites dunmoor.jar,
// keep the source entry's Deflate blocks wherever they still hold what
// those decode to. The source is python's, at zlib's level 1 so that its
// blocks show: the text entry comes out at about their size, well above what
// libdeflate's level 6 makes of it.
TEST(ArchiveSizes, RewrittenLargeEntriesComeBackThroughEveryReader) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files = {
      {"dunmoor.jar", Make(true, 6 * kMiB + 3, 5)},
      {"mixed", Mixed(9 * kMiB + 5, 6)},
  };
  for (const auto& [name, data] : files) WriteFile(dir / "src" / name, data);
  const std::string source = (dir / "source.zip").string();
  const char* const kSizes = R"(
import sys, zipfile
if len(sys.argv) > 2:
    with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for n in sys.argv[3:]:
            z.write(sys.argv[2] + '/' + n, n)
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print(i.filename, i.compress_size)
)";
  auto made = RunProcess(FindTool("python3"), {"-c", kSizes, source, (dir / "src").string(), "dunmoor.jar", "mixed"});
  ASSERT_EQ(made.status, 0) << made.err;
  auto extraction = UnzipWithMetadata(source, (dir / "a").string());
  ASSERT_TRUE(extraction) << extraction.error().message;
  files[0].second.insert(3 * kMiB, "a new local header, longer than the old one");
  files[1].second[5 * kMiB] ^= 1;
  for (const auto& [name, data] : files) WriteFile(dir / "a" / name, data);
  const std::string ours = (dir / "ours.zip").string();
  ASSERT_TRUE(ZipWithMetadata(ours, (dir / "a").string(), *extraction));
  ExpectEveryReaderReads(ours, dir.path(), files);

  auto sizes = RunProcess(FindTool("python3"), {"-c", kSizes, ours});
  ASSERT_EQ(sizes.status, 0) << sizes.err;
  auto sizeOf = [](const std::string& listing, const std::string& name) {
    std::size_t at = listing.find(name + " ");
    return at == std::string::npos ? 0.0 : std::stod(listing.substr(at + name.size() + 1));
  };
  const double before = sizeOf(made.out, "dunmoor.jar"), after = sizeOf(sizes.out, "dunmoor.jar");
  // Deflated afresh it would be about 0.78 of the source's size.
  EXPECT_GT(after / before, 0.97) << made.out << sizes.out;
  EXPECT_LT(after / before, 1.0) << made.out << sizes.out;
}

}  // namespace
}  // namespace tarnwick::archive
