#pragma once
// A file that records are appended to, made private to its owner when it
// is created: read and write for the owner only on POSIX (mode 0600), a
// DACL that grants the owner alone on Windows. A file that exists keeps its
// permissions: the operator may have shared it on purpose.

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick {

class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Writes the bytes at the end of the file, whatever another writer added
  // meanwhile, in one write where the system allows, so that the records of
  // two runs do not interleave.
  virtual Result<void> Append(std::string_view bytes) = 0;
};

Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path);

}  // namespace tarnwick
