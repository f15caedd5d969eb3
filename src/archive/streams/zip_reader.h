#pragma once
// Opens an archive: finds the end records (ZIP64 included), resolves offsets
// shifted by data in front of the first entry, and reads the central
// directory. Entry data is then read one entry at a time.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/records/zip_extents.h"
#include "archive/records/zip_records.h"
#include "archive/streams/entry_reader.h"
#include "platform/fs.h"

namespace tarnwick::archive {

// Where an entry's local header and data begin in the archive file.
struct LocalSpan {
  std::uint64_t header;
  std::uint64_t data;
};

class ZipReader {
 public:
  static Result<ZipReader> Open(const std::string& path);

  // Central-directory entries in stored order. Callers may move headers out.
  std::vector<CentralEntry>& entries() { return entries_; }
  // The entry's data, decompressed and checked at its end. Fails with
  // "zip: not a valid zip file" when the local header or the data's extent is
  // malformed, "zip: unsupported compression algorithm" for other methods.
  Result<std::unique_ptr<EntryDataReader>> OpenEntry(const CentralEntry& entry);
  // Where the entry's compressed bytes start in the file, checked as
  // OpenEntry checks it.
  Result<std::uint64_t> DataOffset(const CentralEntry& entry);
  // Where its local header and its data start, checked the same way.
  Result<LocalSpan> Locate(const CentralEntry& entry);
  // The archive comment of the end record.
  const std::string& comment() const { return comment_; }
  // Only read from, so its close has nothing to lose.
  void Close() { static_cast<void>(file_.Close()); }
  // The archive file as it is now.
  Result<FileInfo> SourceInfo() { return file_.Stat(); }
  // The archive file as it was opened, before any of it was read, and as it
  // is now.
  const FileIdentity& openedIdentity() const { return opened_; }
  Result<FileIdentity> Identity() { return file_.Identity(); }

 private:
  ZipReader(File file, FileIdentity opened) : file_(std::move(file)), opened_(opened) {}

  // The directory's end record and where it starts in the file.
  struct EndRecord {
    DirectoryEnd record;
    std::uint64_t position = 0;
    bool zip64 = false;
  };
  Result<void> ReadDirectory();
  Result<EndRecord> FindDirectoryEnd();
  // Replaces the end record by the ZIP64 one when the classic record says
  // its fields overflowed and a ZIP64 record is there.
  Result<void> FollowZip64(EndRecord& end);
  // Sets base_: the bytes in front of the archive that its offsets leave out.
  Result<void> ResolveBase(const EndRecord& end);
  // Parses the central records from begin up to the first non-record, below
  // limit, into entries_; returns how many there were.
  Result<std::uint64_t> ReadCentralRecords(std::uint64_t begin, std::uint64_t limit, const DirectoryEnd& record);
  // Refuses an entry name that holds a NUL byte.
  Result<void> CheckNames() const;
  // Refuses an archive whose entries share bytes with each other or with the
  // central directory, before anything of it is extracted.
  Result<void> CheckExtents(std::uint64_t directoryBegin, std::uint64_t directoryEnd);
  // The bytes the entry takes, or nothing when its local header or data does
  // not lie within the file.
  Result<std::optional<Extent>> EntryExtent(const CentralEntry& entry);

  File file_;
  FileIdentity opened_;
  std::uint64_t size_ = 0;
  std::uint64_t base_ = 0;  // bytes in front of the archive that its offsets do not count
  std::vector<CentralEntry> entries_;
  std::string comment_;
};

}  // namespace tarnwick::archive
