#pragma once
// Extraction of a ZIP archive with per-entry metadata recorded, and repacking
// of a directory tree that re-applies that metadata.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive/records/zip_header.h"
#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

// The archive that an extraction read: the repack copies the compressed
// bytes of unchanged entries from it and carries its comment and permission
// bits over.
struct SourceArchive {
  std::string Path;
  std::string Comment;
  FileInfo Info;
  // The file as extraction read it; none when it changed while it was read.
  // The repack copies from it only while it is still this very file with
  // these contents.
  std::optional<FileIdentity> Identity;
  // The clock's whole seconds when extraction was done: a change time this
  // recent, on a file system that keeps only whole seconds, could hide a
  // change made in the same second.
  std::int64_t ReadBy = 0;
};

// How much of each end of a large entry's data extraction checksums, so that
// the repack can tell most changed files by their ends without reading them
// whole first.
inline constexpr std::uint64_t kProbeSize = 64 * 1024;

// Where an entry's local header and compressed bytes lie in the source
// archive, so that the repack can copy an unchanged entry as it was, and the
// CRC-32 of the first and the last kProbeSize bytes of its data (or of all
// of it, when shorter).
struct ExtractedEntry {
  std::uint64_t HeaderOffset = 0;
  std::uint64_t DataOffset = 0;
  std::uint32_t HeadCRC32 = 0;
  std::uint32_t TailCRC32 = 0;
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

// What an extraction gives the repack: the archive it read and the records
// of its entries, whose ExtractedEntry parts lie in that archive.
struct Extraction {
  std::optional<SourceArchive> Source;  // none for records made otherwise
  MetadataMap Entries;
};

// Extracts the archive into the destination directory and returns it with
// the records of its entries. Files and directories get their entries'
// modification times. Entries that would land outside the destination
// stop the extraction with "permission denied"; a directory entry that names
// the destination itself ("./") is passed over. On Windows, names that the
// file system would take as one, device names, names with a colon and names
// that are not valid UTF-8 are refused before anything is written; on every
// system an entry whose file or folder the file system finds taken (another
// spelling of a name made before, an 8.3 short name, anything that was in
// the destination) is refused naming both, before a byte goes into it.
Result<Extraction> UnzipWithMetadata(const std::string& archivePath, const std::string& destination);

// Packs every file under sourceDir, and every directory that has a record,
// into a new archive at destination. A file whose size and CRC-32 are still
// the recorded ones has its entry copied from the source archive as it was,
// local header and all, while that archive is still the file that was
// extracted; an edited one keeps its recorded header with new data, sizes,
// CRC and time; a file without a record is deflated with a fresh header. Symbolic
// links, named pipes, sockets and devices are refused before the archive is
// started. The archive is written to a temporary file beside the destination,
// with the source archive's permission bits, and renamed over it only when
// complete; on failure the destination is left as it was.
Result<void> ZipWithMetadata(const std::string& destination, const std::string& sourceDir,
                             const Extraction& extraction);

// Whether the two archives hold the same entries as a reader sees them:
// the same names, each with the same data (CRC-32 and size) and the same
// time, however the data were compressed and framed.
Result<bool> HoldSameEntries(const std::string& a, const std::string& b);

// Whether a new archive can be made at destination: its directory takes a
// new file of the temporary name the repack uses, and destination is not a
// directory. Leaves nothing behind.
Result<void> CheckOutputCreatable(const std::string& destination);

}  // namespace tarnwick::archive
