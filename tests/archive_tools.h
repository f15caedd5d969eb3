#pragma once
// Finding the independent archive tools (python3, unzip, zipinfo, zip, jar)
// that the archive tests check against.

#include <cstdlib>
#include <filesystem>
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

}  // namespace tarnwick::testing
