#pragma once
// One entry's data read as a stream: bounded by its extent in the archive,
// decompressed, and checked against its header at the end.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

// Whether a deflated entry of these sizes is inflated in one piece, both
// held in memory, rather than streamed.
bool InflatesWhole(std::uint64_t compressedSize, std::uint64_t uncompressedSize);

// Reads one entry's data, decompressed. At the end of the data the count of
// bytes and their CRC-32 are checked against the header's values.
class EntryDataReader {
 public:
  struct Bounds {
    std::uint64_t dataOffset;
    std::uint64_t compressedSize;
    std::uint64_t uncompressedSize;
    std::uint32_t crc32;
    std::uint16_t method;
  };
  // Fails with "zip: unsupported compression algorithm" for methods other
  // than stored and deflated. The file must outlive the reader.
  static Result<std::unique_ptr<EntryDataReader>> Open(File& archive, const Bounds& bounds);
  ~EntryDataReader();

  // Up to size bytes; 0 once the data has ended and passed its checks.
  Result<std::size_t> Read(void* data, std::size_t size);

 private:
  struct Inflater;
  EntryDataReader(File& archive, const Bounds& bounds);
  Result<std::size_t> Fill();
  Result<std::size_t> Finish();
  Result<void> InflateWhole();

  File& archive_;
  Bounds bounds_;
  std::uint64_t consumed_ = 0;  // compressed bytes taken from the archive
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool ended_ = false;
  bool whole_ = false;  // to be inflated in one piece at the first read
  std::vector<unsigned char> input_;
  std::size_t inputPos_ = 0, inputLen_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace tarnwick::archive
