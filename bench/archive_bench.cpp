// theme update's own archive work on a distribution, with the jar tool left
// out: the three extractions into fresh temporary directories (under $TMPDIR)
// and the repack of the first one. Prints the output path.
//
// In a real run the jar tool rewrites dunmoor.jar in the first directory, so
// the repack deflates that entry afresh while it copies the others. The
// bench stands in for the tool by changing the last byte of dunmoor.jar,
// keeping its size, and giving it a new modification time: a file is told
// unchanged by its content, and a change at the very end is the one that
// costs that check most (the whole file is read before it is known).
//
// --stages prints each step's wall time, and the process's peak RSS so far
// (Linux), to standard error, to see which step a change moves.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/fs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::archive;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "archive_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Unpacked {
  std::string Dir;
  Extraction Metadata;
};

// Into a fresh temporary directory, as the run unpacks each level.
Unpacked Extract(const std::string& archive) {
  auto dir = CreateTempDir("dunmoor-dedicated");
  if (!dir) Die(dir.error().message);
  auto r = UnzipWithMetadata(archive, *dir);
  if (!r) Die(archive + ": " + r.error().message);
  return {std::move(*dir), std::move(*r)};
}

// The first name in byte order that the test accepts.
std::string FirstMatch(const std::string& dir, bool (*accept)(const std::string&)) {
  auto names = ListDirectory(dir);
  if (!names) Die(names.error().message);
  std::sort(names->begin(), names->end());
  for (const auto& n : *names)
    if (accept(n)) return dir + "/" + n;
  Die("nothing matches in " + dir);
}

std::string PeakRss() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return line.substr(line.find_first_not_of(" \t", 6));
  return "?";
}

// Wall time of each step, printed as it ends when asked for.
class Stages {
 public:
  explicit Stages(bool shown) : shown_(shown) {}
  void Mark(const char* step) {
    auto now = std::chrono::steady_clock::now();
    if (shown_)
      std::fprintf(stderr, "%-10s %.3f s, peak RSS %s\n", step, std::chrono::duration<double>(now - last_).count(),
                   PeakRss().c_str());
    last_ = now;
  }

 private:
  bool shown_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
  const bool stagesShown = argc == 3 && std::string(argv[1]) == "--stages";
  if (argc != 2 && !stagesShown) Die("usage: archive_bench [--stages] DISTRIBUTION.zip");
  std::string dist = argv[argc - 1];
  Stages stages(stagesShown);
  Unpacked a = Extract(dist);
  stages.Mark("extract A");
  std::string top = FirstMatch(a.Dir, [](const std::string& n) { return n.find("-dunmoor-") != std::string::npos; });
  Unpacked b = Extract(top + "/dunmoor.jar");
  b.Metadata.Entries.clear();
  stages.Mark("extract B");
  std::string front = FirstMatch(b.Dir + "/BOOT-INF/lib", [](const std::string& n) {
    return n.starts_with("dunmoor-frontend-") && n.ends_with(".jar");
  });
  Unpacked c = Extract(front);
  c.Metadata.Entries.clear();
  stages.Mark("extract C");
  {
    std::fstream jar(top + "/dunmoor.jar", std::ios::in | std::ios::out | std::ios::binary);
    jar.seekg(-1, std::ios::end);
    char last = 0;
    jar.get(last);
    jar.seekp(-1, std::ios::end);
    jar.put(static_cast<char>(last ^ 0x5A));
    if (!jar) Die(top + "/dunmoor.jar: cannot change its last byte");
  }
  std::error_code touched;
  std::filesystem::last_write_time(top + "/dunmoor.jar", std::filesystem::file_time_type::clock::now(), touched);
  if (touched) Die(top + "/dunmoor.jar: " + touched.message());
  std::string out = dist + ".modified.zip";
  stages.Mark("change");
  if (auto r = ZipWithMetadata(out, a.Dir, a.Metadata); !r) Die(r.error().message);
  stages.Mark("repack");
  // As the run removes its three directories: a series of runs by hand
  // would otherwise fill the disk (6 GB a run at 10x).
  std::error_code removed;  // a leftover directory is not the benchmark's failure
  for (const std::string* dir : {&a.Dir, &b.Dir, &c.Dir}) std::filesystem::remove_all(*dir, removed);
  std::printf("%s\n", out.c_str());
  return 0;
}
