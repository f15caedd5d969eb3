#pragma once
// The HTTP layer's process-wide test settings, each changed for one scope
// and put back however the test ends, failed assertions included.

#include <cstddef>
#include <string>

#include "platform/http.h"

namespace tarnwick::testing {

// The body cap lowered, then back at its default.
class ScopedBodyLimit {
 public:
  explicit ScopedBodyLimit(std::size_t bytes) { http::SetBodyLimitForTesting(bytes); }
  ~ScopedBodyLimit() { http::SetBodyLimitForTesting(http::kMaxBodyBytes); }
  ScopedBodyLimit(const ScopedBodyLimit&) = delete;
  ScopedBodyLimit& operator=(const ScopedBodyLimit&) = delete;
};

// The certificates of one PEM file trusted, then the system's again.
class ScopedCaFile {
 public:
  explicit ScopedCaFile(const std::string& path) { http::SetCaFileForTesting(path); }
  ~ScopedCaFile() { http::SetCaFileForTesting(""); }
  ScopedCaFile(const ScopedCaFile&) = delete;
  ScopedCaFile& operator=(const ScopedCaFile&) = delete;
};

}  // namespace tarnwick::testing
