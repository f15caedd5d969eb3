#pragma once
// The ZIP format's records: parsing them from bytes and writing them to bytes,
// plus the time and mode conversions stored in them. No I/O here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/records/zip_header.h"
#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

// The system that made an entry (high byte of "version made by"): it says how
// the external attributes read.
inline constexpr std::uint16_t kHostMsDos = 0;
inline constexpr std::uint16_t kHostUnix = 3;
inline constexpr std::uint16_t kHostNtfs = 11;
inline constexpr std::uint16_t kHostVfat = 14;
inline constexpr std::uint16_t kHostOsX = 19;

// MS-DOS attribute bits, the low byte of the external attributes.
inline constexpr std::uint32_t kDosReadOnly = 0x01;
inline constexpr std::uint32_t kDosDirectory = 0x10;

inline constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t kDirectoryEndSig = 0x06054b50;
inline constexpr std::uint32_t kDirectory64EndSig = 0x06064b50;
inline constexpr std::uint32_t kDirectory64LocatorSig = 0x07064b50;
inline constexpr std::uint32_t kDataDescriptorSig = 0x08074b50;

inline constexpr std::size_t kLocalHeaderLen = 30;
inline constexpr std::size_t kCentralHeaderLen = 46;
inline constexpr std::size_t kDirectoryEndLen = 22;
inline constexpr std::size_t kDirectory64EndLen = 56;
inline constexpr std::size_t kDirectory64LocatorLen = 20;

inline constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kMax16 = 0xFFFF;

inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kNtfsExtraId = 0x000A;
inline constexpr std::uint16_t kUnixExtraId = 0x000D;
inline constexpr std::uint16_t kExtTimeExtraId = 0x5455;
inline constexpr std::uint16_t kInfoZipUnixExtraId = 0x5855;

inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

inline const char* const kErrFormat = "zip: not a valid zip file";
inline const char* const kErrAlgorithm = "zip: unsupported compression algorithm";
inline const char* const kErrChecksum = "zip: checksum error";
inline const char* const kErrSourceChanged =
    "zip: the original archive changed after it was unpacked; its entries can no longer be copied";

// Little-endian reads over a byte span. A read past the end marks the reader
// failed and yields zeros, so a record is parsed straight through and checked
// once.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  std::string_view Bytes(std::size_t n);
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool ok() const { return ok_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

void PutU16(std::string& out, std::uint16_t v);
void PutU32(std::string& out, std::uint32_t v);
void PutU64(std::string& out, std::uint64_t v);

// Whether the text is valid UTF-8, and whether it needs the UTF-8 flag (holds
// a character outside 0x20..0x7D or a backslash).
struct Utf8Check {
  bool valid;
  bool require;
};
Utf8Check DetectUtf8(std::string_view text);

// Civil date arithmetic on the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
struct CivilTime {
  std::int64_t year, month, day, hour, minute, second;
};
CivilTime CivilFromUnix(std::int64_t seconds);

// The instant of a wall-clock reading given as seconds since 1970-01-01
// 00:00:00 of that clock.
using WallClockToUnix = std::int64_t (*)(std::int64_t wallSeconds);

// The instant of an entry: the MS-DOS fields read as wall-clock time in the
// local zone (as archivers write them and other readers read them), replaced
// by the last time-bearing extra field.
Instant ModifiedInstant(std::uint16_t dosTime, std::uint16_t dosDate, std::string_view extra,
                        WallClockToUnix fromLocal = &UnixFromLocalWallClock);

struct DosDateTime {
  std::uint16_t time;
  std::uint16_t date;
};
// The wall-clock reading of the instant, shifted by offsetSeconds east of UTC,
// held to what the fields can hold: 1980-01-01 00:00:00 to 2107-12-31
// 23:59:58.
DosDateTime ToDosDateTime(std::int64_t unixSeconds, std::int64_t offsetSeconds);

// What a 32-bit field of seconds since 1970 holds of the instant: the
// instant held to 1970-01-01 ... 2106-02-07, never wrapped round.
std::uint32_t UnixSeconds32(std::int64_t unixSeconds);

// Sets the modification time in every time-bearing extra field that is
// there (extended timestamp, NTFS, the two Unix fields), in place; adds none.
// A time that a field cannot hold is held to the nearest one it can.
void UpdateExtraTimes(std::string& extra, std::int64_t unixSeconds, std::uint32_t nanos);
// Whether the extra data holds a field of this ID.
bool HasExtraField(std::string_view extra, std::uint16_t id);
// The extra data without the fields of this ID; returned unchanged when it
// is not a well-formed run of fields.
std::string WithoutExtraField(std::string_view extra, std::uint16_t id);

// A central-directory record and where its local header lies (relative to
// the start of the archive as recorded).
struct CentralEntry {
  FileHeader header;
  std::uint64_t localOffset = 0;
};
// Parses the record at the start of bytes; consumed gets its full length.
// A record cut short yields a failure with kErrFormat.
Result<CentralEntry> ParseCentralRecord(std::string_view bytes, std::size_t& consumed);

struct DirectoryEnd {
  std::uint64_t records = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};
// The fixed part of the end-of-central-directory record (22 bytes).
Result<DirectoryEnd> ParseDirectoryEnd(std::string_view bytes);
// The ZIP64 locator (20 bytes): the offset of the ZIP64 end record.
Result<std::uint64_t> ParseDirectory64Locator(std::string_view bytes);
// The ZIP64 end record's fixed part (56 bytes).
Result<DirectoryEnd> ParseDirectory64End(std::string_view bytes);

// Fixed part of a local header: the lengths of the name and extra that follow.
struct LocalHeaderLengths {
  std::uint16_t nameLen;
  std::uint16_t extraLen;
};
Result<LocalHeaderLengths> ParseLocalHeader(std::string_view bytes);
// A whole local header (fixed part, name and extra data), as it is to be
// copied: its flags and whether its extra data holds a ZIP64 field.
struct LocalHeaderFacts {
  std::uint16_t flags;
  bool zip64;
};
// Fails unless the bytes are one local header of exactly their length.
Result<LocalHeaderFacts> ParseWholeLocalHeader(std::string_view bytes);

// How a local header carries the CRC and sizes: in its own fields, or as
// zeros with a data descriptor after the data (bit 3); and whether a ZIP64
// field with both sizes ends its extra data, as streaming readers need for
// sizes of 4 GiB or more.
struct LocalLayout {
  bool descriptor = false;
  bool zip64 = false;
};
// The local header of h: its flags with bit 3 as the layout says, its extra
// data without any ZIP64 field of the original (whose meaning is the central
// record's) and then ours, the CRC and sizes from h unless a descriptor
// follows. The ZIP64 field's two sizes are the header's last 16 bytes.
void AppendLocalHeader(std::string& out, const FileHeader& h, LocalLayout layout);
// The CRC and sizes as the local header's fields at offset 14 hold them.
std::string LocalSizeFields(std::uint32_t crc, std::uint64_t compressed, std::uint64_t uncompressed, bool zip64);
// With 8-byte sizes when wide (the local header has a ZIP64 field) or when
// either size needs them.
void AppendDataDescriptor(std::string& out, std::uint32_t crc, std::uint64_t compressed, std::uint64_t uncompressed,
                          bool wide = false);
// The central record; h's 64-bit sizes are the real ones. Version needed is
// h's, raised to 4.5 when ZIP64 is used.
void AppendCentralRecord(std::string& out, const FileHeader& h, std::uint64_t localOffset);
void AppendDirectoryEnd(std::string& out, std::uint64_t records, std::uint64_t size, std::uint64_t offset,
                        std::string_view comment);

}  // namespace tarnwick::archive
