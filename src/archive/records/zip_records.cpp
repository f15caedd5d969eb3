/*
 * Decodes and encodes the fixed-layout records of a ZIP archive, with the conversions their fields
 * need: little-endian integers, MS-DOS and NTFS times, file modes and ZIP64 sizes. The parsers
 * read through ByteReader, whose failure flag stays set, so they test the signature, read on, and
 * check ok() once before using the values. The Append functions add to the end of the caller's
 * string. ForEachExtraField is the shared walk over extra data, used for reading fields as well as
 * for rewriting times in place.
 */
#include "archive/records/zip_records.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"

namespace tarnwick::archive {

// At the end of the input this clears ok_ and yields 0 without moving. The wider reads are built
// on it, so a value cut short comes out padded with zero bytes, and only ok() tells it from a real
// one.
std::uint8_t ByteReader::U8() {
  if (remaining() < 1) return ok_ = false, 0;
  return static_cast<std::uint8_t>(bytes_[pos_++]);
}

std::uint16_t ByteReader::U16() {
  std::uint16_t lo = U8();
  std::uint16_t hi = U8();
  return static_cast<std::uint16_t>(lo | hi << 8);
}

std::uint32_t ByteReader::U32() {
  std::uint32_t lo = U16();
  std::uint32_t hi = U16();
  return lo | hi << 16;
}

std::uint64_t ByteReader::U64() {
  std::uint64_t lo = U32();
  std::uint64_t hi = U32();
  return lo | hi << 32;
}

std::string_view ByteReader::Bytes(std::size_t n) {
  if (remaining() < n) {
    ok_ = false;
    // Jumps to the end so that later reads fail too, instead of taking this field's bytes for
    // their own.
    pos_ = bytes_.size();
    return {};
  }
  std::string_view out = bytes_.substr(pos_, n);
  pos_ += n;
  return out;
}

void PutU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, std::uint32_t v) {
  PutU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  PutU16(out, static_cast<std::uint16_t>(v >> 16));
}

void PutU64(std::string& out, std::uint64_t v) {
  PutU32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  PutU32(out, static_cast<std::uint32_t>(v >> 32));
}

Utf8Check DetectUtf8(std::string_view text) {
  Utf8Check check{true, false};
  while (!text.empty()) {
    auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) {
      // Control characters, '~', DEL and the backslash are ASCII but read differently in some
      // older encodings, Shift JIS for one, so text with them counts as needing the UTF-8 flag.
      if (c < 0x20 || c > 0x7D || c == '\\') check.require = true;
      text.remove_prefix(1);
      continue;
    }
    check.require = true;
    auto decoded = DecodeUtf8(text);
    if (!decoded) return {false, true};
    text.remove_prefix(decoded->length);
  }
  return check;
}

namespace {

// Rounds down where C++ division rounds towards zero, so times before 1970 land on the right day:
// -1 by 86400 gives -1, not 0. b must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// NTFS times count 100 ns units from 1601-01-01 UTC.
constexpr std::int64_t kNtfsEpochOffsetSeconds = 11644473600;
constexpr std::uint64_t kNtfsTicksPerSecond = 10000000;
constexpr std::uint16_t kNtfsTimesTag = 1;
constexpr std::uint16_t kNtfsTimesLen = 24;  // modified, accessed, created

// Calls visit(id, offset of the field's data, its size) for each well-formed
// field; false when the data is not a well-formed run of fields.
template <typename Visit>
bool ForEachExtraField(std::string_view extra, Visit visit) {
  std::size_t at = 0;
  // A field is stepped over only after its size was checked, so at never passes the end and the
  // subtraction cannot wrap.
  while (extra.size() - at >= 4) {
    ByteReader head(extra.substr(at, 4));
    std::uint16_t id = head.U16();
    std::uint16_t size = head.U16();
    // The fields before this one have been visited by now, so a caller that gets false may already
    // have acted on them.
    if (extra.size() - at - 4 < size) return false;
    visit(id, at + 4, static_cast<std::size_t>(size));
    at += 4 + std::size_t{size};
  }
  return at == extra.size();
}

// Calls visit(offset of the modification time within the field) for each
// times attribute of an NTFS field's data: four reserved bytes, then
// attributes laid out like extra fields.
template <typename Visit>
void ForEachNtfsModified(std::string_view field, Visit visit) {
  if (field.size() < 4) return;
  ForEachExtraField(field.substr(4), [&](std::uint16_t tag, std::size_t at, std::size_t size) {
    // at counts from behind the four reserved bytes, hence the 4. The modification time is the
    // first of the three 8-byte times.
    if (tag == kNtfsTimesTag && size == kNtfsTimesLen) visit(4 + at);
  });
}

// Overwrites in place, low byte first, and leaves the length alone; the caller makes sure that at
// + bytes lies within out.
void PutAt(std::string& out, std::size_t at, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// Counts days from 1970-01-01 using years that start in March, so the leap day comes last and one
// formula gives the month offsets. For 1970-01-01 the year becomes 1969, era 4, yoe 369 and doy
// 306, which makes doe 135080; 4 * 146097 + 135080 - 719468 = 0.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilTime CivilFromUnix(std::int64_t seconds) {
  std::int64_t days = FloorDiv(seconds, 86400);
  std::int64_t rest = seconds - days * 86400;
  days += 719468;
  const std::int64_t era = FloorDiv(days, 146097);
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime t{};
  t.day = doy - (153 * mp + 2) / 5 + 1;
  t.month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a March-based year, so they belong to the next calendar year.
  t.year = yoe + era * 400 + (t.month <= 2);
  t.hour = rest / 3600;
  t.minute = rest / 60 % 60;
  t.second = rest % 60;
  return t;
}

Instant ModifiedInstant(std::uint16_t dosTime, std::uint16_t dosDate, std::string_view extra,
                        WallClockToUnix fromLocal) {
  // Out-of-range parts roll over: month 0 is December of the year before,
  // day 0 the last day of the month before.
  std::int64_t year = 1980 + (dosDate >> 9);
  std::int64_t month0 = ((dosDate >> 5) & 0xF) - 1;
  year += FloorDiv(month0, 12);
  std::int64_t month = month0 - FloorDiv(month0, 12) * 12 + 1;
  std::int64_t days = DaysFromCivil(year, month, 1) + (dosDate & 0x1F) - 1;
  const std::int64_t wall = days * 86400 + (dosTime >> 11) * 3600 + ((dosTime >> 5) & 0x3F) * 60 + 2 * (dosTime & 0x1F);
  Instant instant;
  bool found = false;

  // A later field overwrites what an earlier one gave, so the last usable time in stored order
  // wins.
  ForEachExtraField(extra, [&](std::uint16_t id, std::size_t at, std::size_t size) {
    ByteReader data(extra.substr(at, size));
    switch (id) {
      case kExtTimeExtraId:
        // Bit 0 of the flag byte says that a modification time is present; reading the byte here
        // also moves data on to that time.
        if (size >= 5 && (data.U8() & 1)) {
          instant = Instant{data.U32(), 0, false};
          found = true;
        }
        break;
      case kUnixExtraId:
      case kInfoZipUnixExtraId:
        if (size >= 8) {
          data.U32();  // access time
          instant = Instant{data.U32(), 0, false};
          found = true;
        }
        break;
      case kNtfsExtraId:
        ForEachNtfsModified(extra.substr(at, size), [&](std::size_t modified) {
          std::uint64_t ticks = ByteReader(extra.substr(at + modified, 8)).U64();
          // The quotient is at most about 1.8e12, so neither the cast nor the subtraction can
          // overflow. 116444736000000005 ticks give second 0 and 500 ns.
          instant = Instant{static_cast<std::int64_t>(ticks / kNtfsTicksPerSecond) - kNtfsEpochOffsetSeconds,
                            static_cast<std::uint32_t>(ticks % kNtfsTicksPerSecond * 100), false};
          found = true;
        });
        break;
      default:
        break;
    }
  });
  // The zone's rules are looked up only when no extra field gives the time.
  if (!found) instant = Instant{fromLocal(wall), 0, true};
  return instant;
}

DosDateTime ToDosDateTime(std::int64_t unixSeconds, std::int64_t offsetSeconds) {
  static const std::int64_t kFirst = DaysFromCivil(1980, 1, 1) * 86400;
  // 86398 and not 86399, because the time field counts in steps of two seconds: 23:59:58 is the
  // latest it holds.
  static const std::int64_t kLast = DaysFromCivil(2107, 12, 31) * 86400 + 86398;
  CivilTime t = CivilFromUnix(std::clamp(unixSeconds + offsetSeconds, kFirst, kLast));
  // The clamp above keeps year - 1980 within the seven bits 0 to 127. Odd seconds are rounded
  // down: 12:30:07 packs to 3 + 960 + 24576 = 25539.
  return DosDateTime{static_cast<std::uint16_t>(t.second / 2 + 32 * t.minute + 2048 * t.hour),
                     static_cast<std::uint16_t>(t.day + 32 * t.month + 512 * (t.year - 1980))};
}

// Times before 1970 become 0 and times past the 32-bit range become its greatest value, instead of
// wrapping round.
std::uint32_t UnixSeconds32(std::int64_t unixSeconds) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(unixSeconds, 0, kMax32));
}

// Rewrites the modification time in fields that are already there and adds none; access and
// creation times stay. The length of extra does not change, so the walk's view of it remains valid
// during the writes.
void UpdateExtraTimes(std::string& extra, std::int64_t unixSeconds, std::uint32_t nanos) {
  const std::uint32_t seconds32 = UnixSeconds32(unixSeconds);
  ForEachExtraField(extra, [&](std::uint16_t id, std::size_t data, std::size_t size) {
    switch (id) {
      case kExtTimeExtraId:
        if (size >= 5 && (extra[data] & 1)) PutAt(extra, data + 1, seconds32, 4);
        break;
      case kUnixExtraId:
      case kInfoZipUnixExtraId:
        if (size >= 8) PutAt(extra, data + 4, seconds32, 4);
        break;
      case kNtfsExtraId: {
        // Before 1601 there is nothing to count from.
        const std::int64_t since1601 = unixSeconds + kNtfsEpochOffsetSeconds;
        const std::uint64_t ticks =
            since1601 < 0 ? 0 : static_cast<std::uint64_t>(since1601) * kNtfsTicksPerSecond + nanos / 100;
        ForEachNtfsModified(std::string_view(extra).substr(data, size),
                            [&](std::size_t modified) { PutAt(extra, data + modified, ticks, 8); });
        break;
      }
      default:
        break;
    }
  });
}

bool HasExtraField(std::string_view extra, std::uint16_t id) {
  bool found = false;
  ForEachExtraField(extra, [&](std::uint16_t each, std::size_t, std::size_t) { found = found || each == id; });
  return found;
}

std::string WithoutExtraField(std::string_view extra, std::uint16_t id) {
  std::string kept;
  bool wellFormed = ForEachExtraField(extra, [&](std::uint16_t each, std::size_t data, std::size_t size) {
    if (each != id) kept.append(extra.substr(data - 4, size + 4));
  });
  // Malformed data comes back whole, the field included, because it cannot be split into fields
  // reliably.
  return wellFormed ? kept : std::string(extra);
}

std::uint32_t FileHeader::Mode() const {
  std::uint32_t mode = 0;
  switch (CreatorVersion >> 8) {
    case kHostUnix:
    case kHostOsX: {
      std::uint32_t unix = ExternalAttrs >> 16;
      std::uint32_t type = unix & kModeTypeMask;
      switch (type) {
        case kModeFifo:
        case kModeCharDevice:
        case kModeDir:
        case kModeBlockDevice:
        case kModeRegular:
        case kModeSymlink:
        case kModeSocket:
          break;
        default:
          // An unknown type counts as a regular file but keeps its permission bits.
          type = kModeRegular;
      }
      mode = type | (unix & (kModePermMask | kModeSetUid | kModeSetGid | kModeSticky));
      break;
    }
    case kHostMsDos:
    case kHostNtfs:
    case kHostVfat:
      mode = (ExternalAttrs & kDosDirectory) ? (kModeDir | 0777) : (kModeRegular | 0666);
      if (ExternalAttrs & kDosReadOnly) mode &= ~0222u;
      break;
    default:
      mode = kModeRegular;
  }
  // The trailing slash outranks the type that the attributes gave; the permission bits stay.
  if (!Name.empty() && Name.back() == '/') mode = (mode & ~kModeTypeMask) | kModeDir;
  return mode;
}

void FileHeader::SetMode(std::uint32_t mode) {
  CreatorVersion = static_cast<std::uint16_t>((CreatorVersion & 0xFF) | kHostUnix << 8);
  std::uint32_t unix = mode & (kModeTypeMask | kModePermMask | kModeSetUid | kModeSetGid | kModeSticky);
  if ((unix & kModeTypeMask) == 0) unix |= kModeRegular;
  ExternalAttrs = unix << 16;
  if (IsDirMode(mode)) ExternalAttrs |= kDosDirectory;
  // Read-only follows the owner's write bit alone: 0444 sets it, 0644 does not.
  if ((mode & kModeOwnerWrite) == 0) ExternalAttrs |= kDosReadOnly;
}

namespace {

// Fills the 64-bit sizes and offset of a central entry: from the ZIP64 extra
// field for each 32-bit field that is saturated, else from the 32-bit fields.
Result<void> ApplyZip64Fields(CentralEntry& e, std::uint32_t offset32) {
  FileHeader& h = e.header;
  h.CompressedSize64 = h.CompressedSize;
  h.UncompressedSize64 = h.UncompressedSize;
  e.localOffset = offset32;
  // Each flag is cleared once its value is read, so a second ZIP64 field cannot replace the values
  // of the first. If only the uncompressed size is saturated, the field's first eight bytes are
  // that size and the rest is not read.
  bool needU = h.UncompressedSize == kMax32, needC = h.CompressedSize == kMax32, needO = offset32 == kMax32;
  bool sawZip64 = false;
  bool readable = true;
  ForEachExtraField(h.Extra, [&](std::uint16_t id, std::size_t at, std::size_t size) {
    if (id != kZip64ExtraId) return;
    // Only the saturated fields are present, in this order.
    sawZip64 = true;
    ByteReader data(std::string_view(h.Extra).substr(at, size));
    if (needU) {
      h.UncompressedSize64 = data.U64();
      needU = false;
    }
    if (needC) {
      h.CompressedSize64 = data.U64();
      needC = false;
    }
    if (needO) {
      e.localOffset = data.U64();
      needO = false;
    }
    // A field too short for the values it has to supply fails the entry.
    readable = readable && data.ok();
  });
  if (!readable) return Fail(kErrFormat);
  // An uncompressed size of exactly 2^32-1 without ZIP64 is plausible in old
  // archives; a saturated compressed size or offset without it is not.
  if (!sawZip64 && (needC || needO)) return Fail(kErrFormat);
  return {};
}

}  // namespace

// Reads one record from the front of bytes, which may run on past it. consumed tells where the
// next one begins; it is set before the ZIP64 step, which can still fail, so use it only when a
// result comes back.
Result<CentralEntry> ParseCentralRecord(std::string_view bytes, std::size_t& consumed) {
  ByteReader r(bytes);
  if (r.U32() != kCentralHeaderSig) return Fail(kErrFormat);
  CentralEntry e;
  FileHeader& h = e.header;
  h.CreatorVersion = r.U16();
  h.ReaderVersion = r.U16();
  h.Flags = r.U16();
  h.Method = r.U16();
  h.ModifiedTime = r.U16();
  h.ModifiedDate = r.U16();
  h.CRC32 = r.U32();
  h.CompressedSize = r.U32();
  h.UncompressedSize = r.U32();
  std::uint16_t nameLen = r.U16();
  std::uint16_t extraLen = r.U16();
  std::uint16_t commentLen = r.U16();
  r.U16();  // disk number start
  h.InternalAttrs = r.U16();
  h.ExternalAttrs = r.U32();
  std::uint32_t offset32 = r.U32();
  h.Name = r.Bytes(nameLen);
  h.Extra = r.Bytes(extraLen);
  h.Comment = r.Bytes(commentLen);
  if (!r.ok()) return Fail(kErrFormat);
  consumed = kCentralHeaderLen + nameLen + extraLen + commentLen;

  // Text that does not decode makes the entry non-UTF-8 whatever its flag says, and plain ASCII
  // does not. For the rest, such as a valid "é", the flag decides.
  Utf8Check name = DetectUtf8(h.Name), comment = DetectUtf8(h.Comment);
  if (!name.valid || !comment.valid)
    h.NonUTF8 = true;
  else if (!name.require && !comment.require)
    h.NonUTF8 = false;
  else
    h.NonUTF8 = (h.Flags & kFlagUtf8) == 0;

  if (auto widened = ApplyZip64Fields(e, offset32); !widened) return std::unexpected(widened.error());
  h.Modified = ModifiedInstant(h.ModifiedTime, h.ModifiedDate, h.Extra);
  return e;
}

// Returns the values as stored, so one that is saturated because the ZIP64 record holds the real
// number is handed on unchanged. The archive comment behind the fixed part is not read.
Result<DirectoryEnd> ParseDirectoryEnd(std::string_view bytes) {
  ByteReader r(bytes);
  if (r.U32() != kDirectoryEndSig) return Fail(kErrFormat);
  std::uint16_t disk = r.U16();
  std::uint16_t cdDisk = r.U16();
  r.U16();  // records on this disk
  DirectoryEnd end;
  end.records = r.U16();
  end.size = r.U32();
  end.offset = r.U32();
  if (!r.ok() || disk != 0 || cdDisk != 0) return Fail(kErrFormat);
  return end;
}

Result<std::uint64_t> ParseDirectory64Locator(std::string_view bytes) {
  ByteReader r(bytes);
  if (r.U32() != kDirectory64LocatorSig) return Fail(kErrFormat);
  std::uint32_t disk = r.U32();
  std::uint64_t offset = r.U64();
  std::uint32_t disks = r.U32();
  // Archives split over several disks are refused; a disk count of 0 passes as well as 1.
  if (!r.ok() || disk != 0 || disks > 1) return Fail(kErrFormat);
  return offset;
}

Result<DirectoryEnd> ParseDirectory64End(std::string_view bytes) {
  ByteReader r(bytes);
  if (r.U32() != kDirectory64EndSig) return Fail(kErrFormat);
  r.U64();  // record size
  r.U16();  // version made by
  r.U16();  // version needed
  std::uint32_t disk = r.U32();
  std::uint32_t cdDisk = r.U32();
  r.U64();  // records on this disk
  DirectoryEnd end;
  end.records = r.U64();
  end.size = r.U64();
  end.offset = r.U64();
  if (!r.ok() || disk != 0 || cdDisk != 0) return Fail(kErrFormat);
  return end;
}

Result<LocalHeaderLengths> ParseLocalHeader(std::string_view bytes) {
  ByteReader r(bytes);
  if (r.U32() != kLocalHeaderSig) return Fail(kErrFormat);
  // Version, flags, method, time, date, CRC and both sizes: 5 * 2 + 3 * 4 = 22 bytes.
  r.Bytes(22);
  // Braces make the two reads run from left to right, name length first; the arguments of a plain
  // function call have no such fixed order.
  LocalHeaderLengths lengths{r.U16(), r.U16()};
  if (!r.ok()) return Fail(kErrFormat);
  return lengths;
}

Result<LocalHeaderFacts> ParseWholeLocalHeader(std::string_view bytes) {
  auto lengths = ParseLocalHeader(bytes.substr(0, std::min(bytes.size(), kLocalHeaderLen)));
  if (!lengths) return std::unexpected(lengths.error());
  // bytes has to end with the extra data, since everything behind the name is searched for extra
  // fields below.
  if (bytes.size() != kLocalHeaderLen + lengths->nameLen + lengths->extraLen) return Fail(kErrFormat);
  ByteReader r(bytes.substr(6, 2));
  const std::uint16_t flags = r.U16();
  return LocalHeaderFacts{flags, HasExtraField(bytes.substr(kLocalHeaderLen + lengths->nameLen), kZip64ExtraId)};
}

std::string LocalSizeFields(std::uint32_t crc, std::uint64_t compressed, std::uint64_t uncompressed, bool zip64) {
  std::string out;
  PutU32(out, crc);
  PutU32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(compressed));
  PutU32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(uncompressed));
  return out;
}

void AppendLocalHeader(std::string& out, const FileHeader& h, LocalLayout layout) {
  std::string extra = WithoutExtraField(h.Extra, kZip64ExtraId);
  if (layout.zip64) {
    PutU16(extra, kZip64ExtraId);
    PutU16(extra, 16);
    // The uncompressed size comes first, the reverse of the 32-bit fields. With a descriptor both
    // are zero here, and the real sizes follow the data.
    PutU64(extra, layout.descriptor ? 0 : h.UncompressedSize64);
    PutU64(extra, layout.descriptor ? 0 : h.CompressedSize64);
  }
  std::uint16_t flags = layout.descriptor ? static_cast<std::uint16_t>(h.Flags | kFlagDataDescriptor)
                                          : static_cast<std::uint16_t>(h.Flags & ~kFlagDataDescriptor);
  PutU32(out, kLocalHeaderSig);
  // ZIP64 needs version 4.5, written as 45; a higher version that the header already asks for is
  // kept.
  PutU16(out, layout.zip64 ? std::max<std::uint16_t>(h.ReaderVersion, 45) : h.ReaderVersion);
  PutU16(out, flags);
  PutU16(out, h.Method);
  PutU16(out, h.ModifiedTime);
  PutU16(out, h.ModifiedDate);
  // With a descriptor the 32-bit fields are zero, not saturated, even in the ZIP64 layout.
  if (layout.descriptor)
    out += LocalSizeFields(0, 0, 0, false);
  else
    out += LocalSizeFields(h.CRC32, h.CompressedSize64, h.UncompressedSize64, layout.zip64);
  PutU16(out, static_cast<std::uint16_t>(h.Name.size()));
  // Taken after the ZIP64 field was added. The length fields have 16 bits, so name and extra data
  // must each stay below 65536 bytes.
  PutU16(out, static_cast<std::uint16_t>(extra.size()));
  out += h.Name;
  out += extra;
}

void AppendDataDescriptor(std::string& out, std::uint32_t crc, std::uint64_t compressed, std::uint64_t uncompressed,
                          bool wide) {
  PutU32(out, kDataDescriptorSig);
  PutU32(out, crc);
  // The wide form takes 24 bytes instead of 16, and sizes that do not fit force it even if the
  // caller did not ask.
  if (wide || compressed >= kMax32 || uncompressed >= kMax32) {
    PutU64(out, compressed);
    PutU64(out, uncompressed);
  } else {
    PutU32(out, static_cast<std::uint32_t>(compressed));
    PutU32(out, static_cast<std::uint32_t>(uncompressed));
  }
}

void AppendCentralRecord(std::string& out, const FileHeader& h, std::uint64_t localOffset) {
  // The limit itself counts as too big, because 2^32 - 1 in a 32-bit field marks a saturated value
  // and could not be told from a real size.
  bool bigSizes = h.CompressedSize64 >= kMax32 || h.UncompressedSize64 >= kMax32;
  bool zip64 = bigSizes || localOffset >= kMax32;
  std::string extra = h.Extra;
  if (zip64) {
    // A ZIP64 field carried over from the original archive would be read
    // before ours and give stale sizes; ours replaces it.
    extra = WithoutExtraField(h.Extra, kZip64ExtraId);
    PutU16(extra, kZip64ExtraId);
    PutU16(extra, 24);
    PutU64(extra, h.UncompressedSize64);
    PutU64(extra, h.CompressedSize64);
    PutU64(extra, localOffset);
  }
  PutU32(out, kCentralHeaderSig);
  PutU16(out, h.CreatorVersion);
  PutU16(out, zip64 ? std::max<std::uint16_t>(h.ReaderVersion, 45) : h.ReaderVersion);
  PutU16(out, h.Flags);
  PutU16(out, h.Method);
  PutU16(out, h.ModifiedTime);
  PutU16(out, h.ModifiedDate);
  PutU32(out, h.CRC32);
  PutU32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(h.CompressedSize64));
  PutU32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(h.UncompressedSize64));
  PutU16(out, static_cast<std::uint16_t>(h.Name.size()));
  PutU16(out, static_cast<std::uint16_t>(extra.size()));
  PutU16(out, static_cast<std::uint16_t>(h.Comment.size()));
  PutU16(out, 0);  // disk number
  PutU16(out, h.InternalAttrs);
  PutU32(out, h.ExternalAttrs);
  // The offset is saturated on its own account: a 5 GiB entry at offset 100 keeps 100 here, and a
  // reader that takes only saturated fields stops after the two sizes in the ZIP64 field.
  PutU32(out, static_cast<std::uint32_t>(localOffset >= kMax32 ? kMax32 : localOffset));
  out += h.Name;
  out += extra;
  out += h.Comment;
}

void AppendDirectoryEnd(std::string& out, std::uint64_t records, std::uint64_t size, std::uint64_t offset,
                        std::string_view comment) {
  if (records >= kMax16 || size >= kMax32 || offset >= kMax32) {
    // The ZIP64 end record follows the directory directly, so out has to be written at this offset
    // for the locator to point to it.
    std::uint64_t end64 = offset + size;
    PutU32(out, kDirectory64EndSig);
    // The stated size leaves out the signature and the size field itself, 4 + 8 = 12 bytes.
    PutU64(out, kDirectory64EndLen - 12);
    PutU16(out, 45);
    PutU16(out, 45);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU64(out, records);
    PutU64(out, records);
    PutU64(out, size);
    PutU64(out, offset);
    PutU32(out, kDirectory64LocatorSig);
    PutU32(out, 0);
    PutU64(out, end64);
    PutU32(out, 1);
    // All three are saturated, even those that would fit, which sends readers to the ZIP64 record
    // for each of them.
    records = kMax16;
    size = kMax32;
    offset = kMax32;
  }
  PutU32(out, kDirectoryEndSig);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU16(out, static_cast<std::uint16_t>(records));
  PutU16(out, static_cast<std::uint16_t>(records));
  PutU32(out, static_cast<std::uint32_t>(size));
  PutU32(out, static_cast<std::uint32_t>(offset));
  PutU16(out, static_cast<std::uint16_t>(comment.size()));
  out += comment;
}

}  // namespace tarnwick::archive
