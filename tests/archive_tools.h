#pragma once
// Finding the independent archive tools (python3, unzip, zipinfo, zip, jar)
// that the archive tests check against.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace tarnwick::testing {

// The full path of an executable found on PATH, or empty.
inline std::string FindTool(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

// Writes the demo distribution of scripts/make-demo.py to zip, with the
// script's options.
inline ProcessResult WriteDemoDistribution(const std::filesystem::path& zip,
                                           const std::vector<std::string>& options = {}) {
  std::vector<std::string> args{std::string(TARNWICK_SOURCE_DIR) + "/scripts/make-demo.py", zip.string()};
  args.insert(args.end(), options.begin(), options.end());
  return RunProcess(FindTool("python3"), args);
}

// The file entries of the archive at the end of a chain of nested names
// (each the name of a jar inside the one before), read by python's zipfile:
// entry name to its bytes. Directory entries are kept (with no bytes) unless
// withDirectories is false.
using Entries = std::map<std::string, std::string>;
inline Entries ListNested(const std::filesystem::path& zip, std::vector<std::string> chain,
                          bool withDirectories = true) {
  static constexpr const char* kListNested = R"(
import io, sys, zipfile
data = open(sys.argv[1], 'rb').read()
directories = sys.argv[2] == '1'
for name in sys.argv[3:]:
    data = zipfile.ZipFile(io.BytesIO(data)).read(name)
z = zipfile.ZipFile(io.BytesIO(data))
for info in z.infolist():
    if directories or not info.filename.endswith('/'):
        print(info.filename + '\t' + z.read(info).hex())
)";
  chain.insert(chain.begin(), {"-c", kListNested, zip.string(), withDirectories ? "1" : "0"});
  auto r = RunProcess(FindTool("python3"), chain);
  EXPECT_EQ(r.status, 0) << r.err;
  Entries entries;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::size_t tab = line.find('\t');
    std::string bytes;
    for (std::size_t i = tab + 1; i + 1 < line.size(); i += 2)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    entries[line.substr(0, tab)] = bytes;
  }
  return entries;
}

}  // namespace tarnwick::testing
