#pragma once
// The header of one ZIP entry as the reader reports it and the writer accepts
// it, and the file-mode packing shared by extraction and repacking.

#include <cstdint>
#include <string>

#include "core/file_mode.h"

namespace tarnwick::archive {

inline bool IsDirMode(std::uint32_t mode) { return (mode & kModeTypeMask) == kModeDir; }

inline constexpr std::uint16_t kMethodStore = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// A point in time: whole seconds since 1970-01-01 UTC (floored) plus the
// fraction. `local` says in which zone the writer reads its wall clock for
// the MS-DOS fields: the machine's local zone, or UTC.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool local = false;
};

// One central-directory entry.
struct FileHeader {
  std::string Name;  // as stored, forward slashes
  std::string Comment;
  bool NonUTF8 = false;
  std::uint16_t CreatorVersion = 0;  // "version made by"; high byte is the host system
  std::uint16_t ReaderVersion = 0;   // "version needed to extract"
  std::uint16_t Flags = 0;
  std::uint16_t Method = 0;
  Instant Modified;
  std::uint16_t ModifiedTime = 0;  // MS-DOS fields as stored
  std::uint16_t ModifiedDate = 0;
  std::uint32_t CRC32 = 0;
  std::uint32_t CompressedSize = 0;  // saturated at 0xFFFFFFFF when ZIP64 holds the value
  std::uint32_t UncompressedSize = 0;
  std::uint64_t CompressedSize64 = 0;
  std::uint64_t UncompressedSize64 = 0;
  std::string Extra;                // raw central-directory extra data, every field in stored order
  std::uint16_t InternalAttrs = 0;  // bit 0: the data is text
  std::uint32_t ExternalAttrs = 0;

  // The mode derived from the host system and external attributes.
  std::uint32_t Mode() const;
  // Sets the host to Unix (keeping the low byte of CreatorVersion) and the
  // external attributes from the mode.
  void SetMode(std::uint32_t mode);
};

}  // namespace tarnwick::archive
