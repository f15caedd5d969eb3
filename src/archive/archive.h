#pragma once
// Extraction of a ZIP archive with per-entry metadata recorded, and repacking
// of a directory tree that re-applies that metadata.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive/zip_header.h"
#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

// The archive that an extraction read, shared by its records: the repack
// copies the compressed bytes of unchanged entries from it and carries its
// comment and permission bits over.
struct SourceArchive {
  std::string Path;
  std::string Comment;
  FileInfo Info;  // as it was when it was read; once it differs, nothing is copied from it
};

// Where an entry's compressed bytes lie and how extraction left its file, so
// that the repack can tell an untouched file from an edited one.
struct ExtractedEntry {
  std::shared_ptr<const SourceArchive> Archive;
  std::uint64_t DataOffset = 0;
  std::uint64_t Size = 0;
  std::int64_t MtimeSeconds = 0;
  std::uint32_t MtimeNanos = 0;
};

// What extraction to disk loses about one entry.
struct ZipFileMetadata {
  std::uint16_t Method = 0;
  std::int64_t Modified = 0;  // whole seconds since 1970-01-01 UTC
  std::uint32_t Mode = 0;     // packed as in zip_header.h
  std::optional<FileHeader> HeaderCopy;
  std::optional<ExtractedEntry> Extracted;
};

// The path an entry was written to, relative to the destination with forward
// slashes, to its record. A directory entry's key ends in a slash, so no
// file looks it up.
using MetadataMap = std::unordered_map<std::string, ZipFileMetadata>;

// Extracts the archive into the destination directory and returns the
// records of its entries. Entries that would land outside the destination
// stop the extraction with "permission denied"; a directory entry that names
// the destination itself ("./") is passed over. On Windows, names that the
// file system would take as one, device names, names with a colon and names
// that are not valid UTF-8 are refused before anything is written; on every
// system an entry whose file or folder the file system finds taken (another
// spelling of a name made before, an 8.3 short name, anything that was in
// the destination) is refused naming both, before a byte goes into it.
Result<MetadataMap> UnzipWithMetadata(const std::string& archivePath, const std::string& destination);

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
  std::string dir;  // the directory made before the extraction failed, if any
};

// CreateTempDir (platform/fs.h), then UnzipWithMetadata into it. Prints nothing.
std::expected<TempDirExtraction, TempDirFailure> UnzipWithMetadataIntoNewTempDir(const std::string& archivePath,
                                                                                 std::string_view prefix);

// Packs every file under sourceDir, and every directory that has a record,
// into a new archive at destination. A file whose size and time are still
// those extraction gave it has its entry copied from the source archive as it
// was; an edited one keeps its recorded header with new data, sizes, CRC and
// time; a file without a record is deflated with a fresh header. Symbolic
// links, named pipes, sockets and devices are refused before the archive is
// started. The archive is written to a temporary file beside the destination,
// with the source archive's permission bits, and renamed over it only when
// complete; on failure the destination is left as it was.
Result<void> ZipWithMetadata(const std::string& destination, const std::string& sourceDir, const MetadataMap& metadata);

// Whether a new archive can be made at destination: its directory takes a
// new file of the temporary name the repack uses, and destination is not a
// directory. Leaves nothing behind.
Result<void> CheckOutputCreatable(const std::string& destination);

}  // namespace tarnwick::archive
