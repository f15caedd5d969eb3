#pragma once
// Extraction of a ZIP archive with per-entry metadata recorded, and repacking
// of a directory tree that re-applies that metadata.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive/zip_header.h"
#include "core/error.h"

namespace tarnwick::archive {

// What extraction to disk loses about one file entry.
struct ZipFileMetadata {
  std::uint16_t Method = 0;
  std::int64_t Modified = 0;  // whole seconds since 1970-01-01 UTC
  std::uint32_t Mode = 0;     // packed as in zip_header.h
  std::optional<FileHeader> HeaderCopy;
};

// Entry name as stored (never normalised) to its record; file entries only.
using MetadataMap = std::unordered_map<std::string, ZipFileMetadata>;

// Extracts the archive into the destination directory and returns the
// records of its file entries. Entries that would land outside the
// destination stop the extraction with "permission denied".
Result<MetadataMap> UnzipWithMetadata(const std::string& archivePath, const std::string& destination);

// Creates a fresh directory "<prefix><random uint32>" with permissions 0700
// in the system's directory for temporary files and returns its full path.
Result<std::string> CreateTempDir(std::string_view prefix);

struct TempDirExtraction {
  std::string Dir;
  MetadataMap Metadata;
};

// Which step of UnzipWithMetadataIntoNewTempDir failed, so the caller can
// pick its failure line.
enum class TempDirStep { CreateDir, Unzip };
struct TempDirFailure {
  TempDirStep step;
  Error error;
};

// CreateTempDir, then UnzipWithMetadata into it. Prints nothing.
std::expected<TempDirExtraction, TempDirFailure> UnzipWithMetadataIntoNewTempDir(const std::string& archivePath,
                                                                                 std::string_view prefix);

// Packs every non-directory path under sourceDir into a new archive at
// destination, re-applying the recorded method, time, mode and header of each
// file found in the map. The archive is written to a temporary file beside the
// destination and renamed over it only when complete; on failure the
// destination is left as it was.
Result<void> ZipWithMetadata(const std::string& destination, const std::string& sourceDir, const MetadataMap& metadata);

}  // namespace tarnwick::archive
