/*
 * Moves whole files between disk and strings in binary mode, and compares two byte strings so that
 * a failure stays readable. SameBytes builds its message from the sizes, a hash of both sides and
 * a short escaped window around the first difference.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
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
  // An open that failed leaves the stream in a failed state, so this test catches that as well.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // An empty file, or one that can't be opened, inserts no characters and so reads as an empty
  // string.
  s << f.rdbuf();
  return s.str();
}

namespace {

// FNV-1a: enough to tell two differing files apart in a failure message.
std::string Fingerprint(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  // Where char is signed, a byte from 0x80 up would be sign-extended into the upper bits of the
  // hash without the cast.
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// A few bytes around an offset, escaped, so the difference can be seen.
std::string Around(std::string_view bytes, std::size_t offset) {
  std::string shown;
  // offset is unsigned, so subtracting 8 from a smaller one would wrap round. Offset 3 shows bytes
  // 0 to 10, offset 20 bytes 12 to 27.
  const std::size_t from = offset < 8 ? 0 : offset - 8;
  for (std::size_t i = from; i < bytes.size() && i < offset + 8; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The backslash is escaped too, so that a \x in the output stands for an escaped byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace

::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // The four-iterator mismatch stops at the end of the shorter string: "abc" against "abcd" gives
  // offset 3.
  const auto offset = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin());
  return ::testing::AssertionFailure() << "the bytes differ: actual " << actual.size() << " bytes (fnv1a "
                                       << Fingerprint(actual) << "), expected " << expected.size() << " bytes (fnv1a "
                                       << Fingerprint(expected) << "); first difference at offset " << offset
                                       << ": actual \"" << Around(actual, offset) << "\", expected \""
                                       << Around(expected, offset) << "\"";
}

}  // namespace tarnwick::testing
