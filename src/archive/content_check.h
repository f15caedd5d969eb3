#pragma once
// The repack's decision for a file that has a recorded header: whether it
// still holds the entry's data, so that the entry is copied as it was, or
// was edited and is written anew. Only reads; the writing is the repack's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

// What was read of a file already: all of it, or (when it grew) its first
// bytes.
struct ReadPrefix {
  std::vector<unsigned char> bytes;
  bool whole = false;
};

// Reads the whole file (a small one) into whole; false when it holds more
// than size bytes.
Result<bool> ReadWhole(File& file, std::uint64_t size, std::vector<unsigned char>& whole);

struct ContentVerdict {
  bool unchanged = false;
  // A small file is read whole for the check, and its bytes serve the entry.
  std::optional<ReadPrefix> read;
};

class ContentCheck {
 public:
  // Unchanged means the recorded size and CRC-32, whatever the file's time
  // says: an edit within the file system's time resolution, or one whose
  // time was put back, is still an edit. A small file is read once, for the
  // check and for its entry; a large one is read for the check first (its
  // two ends, then all of it) and again only when it changed, where
  // deflating it costs far more than the read. file, open on path and
  // measured as info, is left open at its start for the writing.
  Result<ContentVerdict> Judge(File& file, const std::string& path, const FileInfo& info,
                               const ZipFileMetadata& record);

 private:
  Result<bool> EndsMatch(File& file, std::uint64_t size, const ZipFileMetadata& record);
  Result<std::pair<std::uint32_t, std::uint64_t>> CrcOf(File& file);

  std::vector<char> crcBuffer_ = std::vector<char>(256 * 1024);
};

}  // namespace tarnwick::archive
