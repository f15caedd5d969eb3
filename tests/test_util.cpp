/*
 * Moves whole files between disk and memory in binary mode, so no newline translation alters the
 * bytes a test stores or compares.
 */
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_util.h"

namespace tarnwick::testing {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << contents;
  // A failed open ends up here too, because it already sets failbit.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, not an exception.
std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace tarnwick::testing
