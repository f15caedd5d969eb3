/*
 * Exercises the ZIP record writers and parsers, the DOS, NTFS and Unix time conversions, the mode
 * mapping, and the path and extent checks an unpacker relies on. Records are mostly built in
 * memory by the Append and Put functions, then parsed back or read field by field at fixed
 * offsets, so an offset in a test depends on the order in which its bytes were put together. Two
 * small builders supply raw extra fields, and tables of cases cover the conversions, paths and
 * overlaps. Tests share no state, so each can run alone and in any order.
 */
#include "archive/records/zip_records.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "archive/names/zip_paths.h"
#include "archive/records/zip_extents.h"

namespace tarnwick::archive {
namespace {

// An extra field is a 16-bit ID, a 16-bit length and then the data, so the data starts 4 bytes
// into the result; the offsets used in later tests count on that. The length is cast to 16 bits,
// so data must stay below 65536 bytes.
std::string Field(std::uint16_t id, const std::string& data) {
  std::string out;
  PutU16(out, id);
  PutU16(out, static_cast<std::uint16_t>(data.size()));
  return out + data;
}

// Wall-clock readings as UTC ones, so the cases hold in any zone.
std::int64_t AsUtc(std::int64_t wallSeconds) { return wallSeconds; }

// Packs the values as consecutive little-endian words, which is how the timestamp and Unix extra
// fields hold their times.
std::string U32s(std::initializer_list<std::uint32_t> values) {
  std::string out;
  for (auto v : values) PutU32(out, v);
  return out;
}

TEST(ZipRecords, ModificationInstantFromDosFieldsAndExtras) {
  // The leading byte is a set of flags; bit 0 says that a modification time follows. One flag byte
  // and one word make 5 bytes of data.
  std::string ext = Field(kExtTimeExtraId, "\x01" + U32s({1700000000}));
  std::string ntfs;
  // The NTFS field opens with 4 reserved bytes, then an attribute with tag 1 and length 24, which
  // holds three 8-byte times. The modification time comes first; the other two are left at zero.
  PutU32(ntfs, 0);
  PutU16(ntfs, 1);
  PutU16(ntfs, 24);
  // NTFS counts 100 ns ticks from 1601, and 11644473600 is the number of seconds from there to
  // 1970. The sum is done in unsigned 64-bit arithmetic, as it is far beyond 32 bits.
  PutU64(ntfs, (1600000000ull + 11644473600ull) * 10000000ull + 1234567);  // plus 0.1234567 s
  PutU64(ntfs, 0);
  PutU64(ntfs, 0);
  struct Case {
    std::uint16_t time, date;
    std::string extra;
    std::int64_t seconds;
  };
  // A DOS date packs day, month << 5 and (year - 1980) << 9, so 0x21 is day 1 of month 1 in 1980.
  // A date of 0 has month 0 and day 0, which count back from January 1980 to 30 November 1979. DOS
  // seconds are stored halved, so the 15 in the third row means 30. In both Unix fields the
  // modification time is the second word, which is why the first is a dummy 1.
  const Case cases[] = {
      {0, 0, "", 312768000},     // no time at all: 1979-11-30
      {0, 0x21, "", 315532800},  // 1980-01-01
      {(13 << 11) | (14 << 5) | 15, (43 << 9) | (11 << 5) | 14, "",
       1700000000 - 1700000000 % 86400 + 13 * 3600 + 14 * 60 + 30},
      {0, (44 << 9) | (2 << 5) | 30, "", 1709251200},  // 2024-02-30 rolls to 2024-03-01
      {0, 0x21, ext, 1700000000},
      {0, 0x21, Field(kExtTimeExtraId, std::string(1, '\0') + U32s({5})), 315532800},  // mtime flag clear
      {0, 0x21, Field(kExtTimeExtraId, "\x01\x01\x02"), 315532800},                    // too short
      {0, 0x21, Field(kUnixExtraId, U32s({1, 1600000001})), 1600000001},
      {0, 0x21, Field(kInfoZipUnixExtraId, U32s({1, 1600000002})), 1600000002},
      {0, 0x21, Field(kNtfsExtraId, ntfs), 1600000000},
      {0, 0x21, ext + Field(kUnixExtraId, U32s({1, 42})), 42},  // the last one wins
      {0, 0x21, Field(kUnixExtraId, U32s({1, 42})) + ext, 1700000000},
      {0, 0x21, ext.substr(0, ext.size() - 1), 315532800},  // cut-short field is passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(ModifiedInstant(c.time, c.date, c.extra, &AsUtc).seconds, c.seconds);
  }
  // 1234567 ticks of 100 ns are 123456700 ns, so the fraction of a second survives as well as the
  // whole seconds.
  EXPECT_EQ(ModifiedInstant(0, 0x21, Field(kNtfsExtraId, ntfs), &AsUtc).nanos, 123456700u);
}

TEST(ZipRecords, DosFieldsAreLocalWallClockTime) {
  // 2023-11-14 22:13:20 on the wall clock of a zone nine hours east of UTC
  // is 13:13:20 UTC; an extended timestamp needs no zone at all.
  auto tokyo = [](std::int64_t wall) { return wall - 9 * 3600; };
  // The reading 22:13:20 is stored with its seconds halved to 10, and the year 2023 as 43 years
  // after 1980.
  const std::uint16_t time = (22 << 11) | (13 << 5) | 10, date = (43 << 9) | (11 << 5) | 14;
  // Taken as UTC the fields would give 1700000000; the converter moves that back nine hours. It
  // captures nothing, so it converts to the plain function pointer that the parameter asks for.
  EXPECT_EQ(ModifiedInstant(time, date, "", tokyo).seconds, 1700000000 - 9 * 3600);
  EXPECT_EQ(ModifiedInstant(time, date, Field(kExtTimeExtraId, "\x01" + U32s({1700000000})), tokyo).seconds,
            1700000000);
  // Written back in that zone, the fields come out as they were read.
  DosDateTime back = ToDosDateTime(1700000000 - 9 * 3600, 9 * 3600);
  // The round trip is exact because the seconds are even; an odd second could not be held in the
  // 2-second steps of the field.
  EXPECT_EQ(back.time, time);
  EXPECT_EQ(back.date, date);
}

TEST(ZipRecords, TimesOutsideAFieldAreHeldNotWrapped) {
  EXPECT_EQ(UnixSeconds32(-144676800), 0u);  // 1965
  EXPECT_EQ(UnixSeconds32(1700000000), 1700000000u);
  // 2^33 needs more than 32 bits; wrapping it would give 0, while holding it gives the largest
  // value.
  EXPECT_EQ(UnixSeconds32(std::int64_t{1} << 33), 0xFFFFFFFFu);
  // The explicit length 8 is needed because the literal holds zero bytes, at which a plain C
  // string would end. These are the reserved bytes, tag 1 and length 0x18, which is 24.
  std::string ntfs("\0\0\0\0\x01\x00\x18\x00", 8);
  ntfs += std::string(24, '\x11');
  // The fields start at 0, 9 and 21. That puts the modification times at 4 + 1 = 5, at 9 + 4 + 4 =
  // 17 and at 21 + 4 + 8 = 33. The 0x11 filler makes an untouched time differ from the zeros
  // expected below.
  std::string extra = Field(kExtTimeExtraId, std::string("\x01\x11\x11\x11\x11", 5)) +
                      Field(kInfoZipUnixExtraId, std::string(8, '\x11')) + Field(kNtfsExtraId, ntfs);
  UpdateExtraTimes(extra, -144676800, 0);
  EXPECT_EQ(extra.substr(5, 4), std::string(4, '\0'));   // extended timestamp
  EXPECT_EQ(extra.substr(17, 4), std::string(4, '\0'));  // Info-ZIP Unix: its second word
  // NTFS time reaches back to 1601, so 1965 fits it and a much earlier instant is needed to meet
  // its lower limit. -12000000000 lies below -11644473600, the start of 1601.
  UpdateExtraTimes(extra, -12000000000, 0);              // before 1601
  EXPECT_EQ(extra.substr(33, 8), std::string(8, '\0'));  // NTFS
}

TEST(ZipRecords, WholeLocalHeadersAndInternalAttributes) {
  FileHeader h;
  h.Name = "a.txt";
  h.Method = kMethodDeflate;
  h.Flags = kFlagDataDescriptor;
  h.ReaderVersion = 20;
  h.Extra = Field(kExtTimeExtraId, std::string("\x03\x01\0\0\0\x02\0\0\0", 9));
  h.InternalAttrs = 1;  // text
  std::string local;
  // With a descriptor the flag stays set, and without the ZIP64 layout no such field is added, so
  // the facts read back must show exactly that pair.
  AppendLocalHeader(local, h, LocalLayout{true, false});
  auto facts = ParseWholeLocalHeader(local);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->flags & kFlagDataDescriptor, kFlagDataDescriptor);
  EXPECT_FALSE(facts->zip64);
  EXPECT_FALSE(ParseWholeLocalHeader(local + "x"));                        // not exactly one header
  EXPECT_FALSE(ParseWholeLocalHeader(local.substr(0, local.size() - 1)));  // cut short
  std::string wide;
  AppendLocalHeader(wide, h, LocalLayout{true, true});
  // The assertion comes first because the next line dereferences the result, which is only valid
  // on success.
  ASSERT_TRUE(ParseWholeLocalHeader(wide));
  EXPECT_TRUE(ParseWholeLocalHeader(wide)->zip64);

  std::string central;
  AppendCentralRecord(central, h, 0);
  std::size_t consumed = 0;
  auto parsed = ParseCentralRecord(central, consumed);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->header.InternalAttrs, 1);

  std::string narrow, forced;
  AppendDataDescriptor(narrow, 1, 2, 3);
  AppendDataDescriptor(forced, 1, 2, 3, true);
  // Signature, CRC and two 4-byte sizes make 16 bytes; with 8-byte sizes it is 4 + 4 + 8 + 8 = 24.
  // The sizes 2 and 3 are small, so only the wide argument can cause the second form.
  EXPECT_EQ(narrow.size(), 16u);
  EXPECT_EQ(forced.size(), 24u);
}

TEST(ZipRecords, DosFieldsFromInstant) {
  // 1700000000 is 2023-11-14 22:13:20 UTC; at UTC+1 the wall clock says 23:13:20.
  DosDateTime dos = ToDosDateTime(1700000000, 3600);
  EXPECT_EQ(dos.date, 14 + 32 * 11 + 512 * (2023 - 1980));
  EXPECT_EQ(dos.time, 20 / 2 + 32 * 13 + 2048 * 23);
  EXPECT_EQ(ToDosDateTime(1700000000, 0).time, 20 / 2 + 32 * 13 + 2048 * 22);
  // One second before 1970 is still 1969, so the day has to be found by rounding down; division
  // that truncates towards zero would land on 1970-01-01.
  EXPECT_EQ(CivilFromUnix(-1).year, 1969);
  // Instants the fields cannot hold are held to their first and last value
  // instead of wrapping (1980-01-01 00:00 in New York would read 2107 else).
  const DosDateTime first{0, 1 + 32 * 1}, last{29 + 32 * 59 + 2048 * 23, 31 + 32 * 12 + 512 * 127};
  // The first pair is 1980-01-01 00:00 UTC seen five hours to the west, 1979-12-31 19:00, so the
  // limit applies after the offset is added. The other two lie well before 1980 even without an
  // offset.
  for (auto [seconds, offset] : {std::pair<std::int64_t, std::int64_t>{315532800, -5 * 3600}, {0, 0}, {-1, 0}}) {
    EXPECT_EQ(ToDosDateTime(seconds, offset).time, first.time);
    EXPECT_EQ(ToDosDateTime(seconds, offset).date, first.date);
  }
  // 4354819199 is 2107-12-31 23:59:59, which the halved seconds already round down to 58. One
  // second later is 2108, which the 7-bit year cannot hold.
  for (std::int64_t seconds : {std::int64_t{4354819199}, std::int64_t{4354819200}, std::int64_t{1} << 40}) {
    EXPECT_EQ(ToDosDateTime(seconds, 0).time, last.time);
    EXPECT_EQ(ToDosDateTime(seconds, 0).date, last.date);
  }
}

TEST(ZipRecords, ExtraTimesAreUpdatedInPlace) {
  std::string ntfs("\0\0\0\0\x01\x00\x18\x00", 8);
  ntfs += std::string(24, '\x11');
  // The four fields take up bytes 0-12, 13-19, 20-55 and 56-71; the slices below are cut at these
  // borders. Flags 0x03 announce a modification time at 5 and an access time at 9.
  const std::string extra = Field(kExtTimeExtraId, std::string("\x03\0\0\0\0\x09\0\0\0", 9)) + Field(0xCAFE, "abc") +
                            Field(kNtfsExtraId, ntfs) + Field(kInfoZipUnixExtraId, std::string(12, '\0'));
  std::string updated = extra;
  UpdateExtraTimes(updated, 1700000000, 500);
  ASSERT_EQ(updated.size(), extra.size());  // nothing added
  // The last time-bearing field wins, so on the whole string this checks only the Info-ZIP field
  // at the end. The slices below leave it off to reach the other two.
  EXPECT_EQ(ModifiedInstant(0, 0x21, updated, &AsUtc).seconds, 1700000000);
  EXPECT_EQ(ModifiedInstant(0, 0x21, updated.substr(0, 13), &AsUtc).seconds, 1700000000);   // the UT field alone
  EXPECT_EQ(updated.substr(9, 4), extra.substr(9, 4));                                      // the access time stays
  EXPECT_EQ(updated.substr(13, 7), extra.substr(13, 7));                                    // a foreign field stays
  EXPECT_EQ(ModifiedInstant(0, 0x21, updated.substr(13, 43), &AsUtc).seconds, 1700000000);  // NTFS
  EXPECT_FALSE(HasExtraField(WithoutExtraField(updated, kExtTimeExtraId), kExtTimeExtraId));
  EXPECT_TRUE(HasExtraField(WithoutExtraField(updated, kExtTimeExtraId), 0xCAFE));
  EXPECT_EQ(WithoutExtraField("\x01\x00\x09", kZip64ExtraId), "\x01\x00\x09");  // malformed: kept
}

TEST(ZipRecords, LocalHeaderCarriesSizesOrLeavesThemToTheDescriptor) {
  FileHeader h;
  h.Name = "a";
  h.ReaderVersion = 10;
  h.Flags = kFlagDataDescriptor | kFlagUtf8;
  h.CRC32 = 0x11223344;
  h.CompressedSize64 = 5;
  h.UncompressedSize64 = 7;
  // The ZIP64 field stands for one left over from the archive the header came from; the foreign
  // field next to it must survive.
  h.Extra = Field(kZip64ExtraId, std::string(8, '\x7f')) + Field(0xCAFE, "x");
  std::string plain, described, wide;
  AppendLocalHeader(plain, h, {false, false});
  AppendLocalHeader(described, h, {true, false});
  AppendLocalHeader(wide, h, {false, true});
  ByteReader p(plain);
  p.U32();
  EXPECT_EQ(p.U16(), 10);
  EXPECT_EQ(p.U16(), kFlagUtf8);  // no bit 3
  // Skips method, time and date, 2 bytes each, to reach the CRC at offset 14.
  p.Bytes(6);
  EXPECT_EQ(p.U32(), 0x11223344u);
  EXPECT_EQ(p.U32(), 5u);
  EXPECT_EQ(p.U32(), 7u);
  EXPECT_EQ(p.U16(), 1);
  // 5 is the 4-byte field header plus the single byte of the foreign field.
  EXPECT_EQ(p.U16(), 5);  // the old ZIP64 field is left out
  // The extra data starts at 31: 30 bytes of fixed header and the one-byte name.
  EXPECT_EQ(plain.substr(31), Field(0xCAFE, "x"));
  ByteReader d(described);
  d.Bytes(6);
  EXPECT_EQ(d.U16(), kFlagUtf8 | kFlagDataDescriptor);
  d.Bytes(6);
  EXPECT_EQ(d.U32(), 0u);
  ByteReader w(wide);
  w.U32();
  // The header asks for version 10, but a ZIP64 field needs a reader of version 4.5, so the
  // written value is raised to 45.
  EXPECT_EQ(w.U16(), 45);
  w.Bytes(12);
  // The sizes are only 5 and 7, yet both 32-bit fields hold the marker, because the layout asked
  // for ZIP64 and the real values are in the extra field.
  EXPECT_EQ(w.U32(), kMax32);
  EXPECT_EQ(w.U32(), kMax32);
  w.Bytes(4);
  // Passes the one-byte name and the 5-byte foreign field; the ZIP64 field comes last in the extra
  // data.
  w.Bytes(1 + 5);
  EXPECT_EQ(w.U16(), kZip64ExtraId);
  EXPECT_EQ(w.U16(), 16);
  // The uncompressed size comes first in the ZIP64 field, the reverse of the order of the fixed
  // 32-bit fields.
  EXPECT_EQ(w.U64(), 7u);
  EXPECT_EQ(w.U64(), 5u);
}

TEST(ZipRecords, ModeFromHostAndAttributes) {
  struct Case {
    std::uint16_t creator;
    std::uint32_t attrs;
    const char* name;
    std::uint32_t mode;
  };
  // The high byte of creator picks how attrs are read. For hosts 3 and 19 the upper 16 bits are a
  // Unix mode, in octal here; for 0, 11 and 14 the low byte holds DOS bits, where read-only turns
  // 0666 into 0444. Host 10 is none of these, so its attributes count for nothing. A trailing
  // slash in the name makes a directory even when the attributes say nothing, as with "noattrs/"
  // and "host10/".
  const Case cases[] = {
      {0x0314, 0100644u << 16, "f", kModeRegular | 0644},
      {0x0314, 0104755u << 16, "f", kModeRegular | kModeSetUid | 0755},
      {0x1314, 0120777u << 16, "l", kModeSymlink | 0777},  // host 19
      {0x0314, 0041777u << 16, "d/", kModeDir | kModeSticky | 0777},
      {0x0314, 0010600u << 16, "p", kModeFifo | 0600},
      {0x0314, 0070644u << 16, "odd", kModeRegular | 0644},  // unknown type bits
      {0x0314, 0, "noattrs/", kModeDir},
      {0x0014, 0x01, "ro", kModeRegular | 0444},  // MS-DOS read-only
      {0x0B14, 0x10, "dir", kModeDir | 0777},
      {0x0E14, 0x20, "archive", kModeRegular | 0666},
      {0x0A14, 0xFFFFFFFF, "host10", kModeRegular},  // no permission bits
      {0x0A14, 0, "host10/", kModeDir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileHeader h;
    h.CreatorVersion = c.creator;
    h.ExternalAttrs = c.attrs;
    h.Name = c.name;
    EXPECT_EQ(h.Mode(), c.mode);
  }
}

TEST(ZipRecords, SetModeWritesUnixAttributesAndRoundTrips) {
  FileHeader h;
  h.CreatorVersion = 0x0A2D;
  h.Name = "x";
  h.SetMode(kModeRegular | kModeSetGid | 0444);
  // Only the host byte changes, from 0x0A to 3 for Unix; the low byte 0x2D, the version, is kept.
  EXPECT_EQ(h.CreatorVersion, 0x032D);
  // 0102444 is the regular type 0100000, set-group-ID 02000 and the permissions 0444. With no
  // write permission the DOS read-only bit is set too, for readers that look only at the low byte.
  EXPECT_EQ(h.ExternalAttrs, (0102444u << 16) | 0x01);
  EXPECT_EQ(h.Mode(), kModeRegular | kModeSetGid | 0444);
  h.SetMode(kModeDir | 0755);
  // The exact comparison also shows that the read-only bit of the earlier call is gone; attributes
  // are replaced, not added to.
  EXPECT_EQ(h.ExternalAttrs, (040755u << 16) | 0x10);
  h.SetMode(kModeSymlink | 0777);
  EXPECT_EQ(h.Mode(), kModeSymlink | 0777);
}

TEST(ZipRecords, Utf8Detection) {
  EXPECT_FALSE(DetectUtf8("plain/name.txt").require);
  EXPECT_TRUE(DetectUtf8("back\\slash").require);
  EXPECT_TRUE(DetectUtf8("brace}~").require);  // 0x7E is outside 0x20..0x7D
  EXPECT_TRUE(DetectUtf8("caf\xc3\xa9").valid);
  EXPECT_TRUE(DetectUtf8("caf\xc3\xa9").require);
  // In turn: a lead byte with nothing after it, an overlong form of a slash, a surrogate (U+D800),
  // a value above U+10FFFF, and a byte that never occurs in UTF-8.
  for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"}) {
    EXPECT_FALSE(DetectUtf8(bad).valid) << bad;
  }
}

TEST(ZipRecords, CentralRecordRoundTripsWithZip64) {
  FileHeader h;
  h.Name = "big.bin";
  h.Comment = "kept";
  h.CreatorVersion = 0x0314;
  h.Flags = 0x0808;
  h.Method = 8;
  h.ModifiedTime = 0x1234;
  h.ModifiedDate = 0x5678;
  h.CRC32 = 0xDEADBEEF;
  h.CompressedSize64 = 5'000'000'000ull;
  h.UncompressedSize64 = 6'000'000'000ull;
  // These sizes, 1 and 2, would be read in place of the real ones if the old field were written
  // out again ahead of the new one.
  std::string stale;
  PutU64(stale, 1);
  PutU64(stale, 2);
  h.Extra = Field(0xCAFE, "foreign") + Field(kZip64ExtraId, stale);  // a leftover from the first archive
  h.ExternalAttrs = 0100644u << 16;
  // 77 fits the 32-bit offset field while 7000000000 does not, so the ZIP64 field is tried both
  // with the sizes alone and with an offset that needs 64 bits.
  for (std::uint64_t offset : {std::uint64_t{77}, std::uint64_t{7'000'000'000ull}}) {
    std::string bytes;
    AppendCentralRecord(bytes, h, offset);
    std::size_t consumed = 0;
    auto e = ParseCentralRecord(bytes, consumed);
    ASSERT_TRUE(e);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(e->localOffset, offset);
    EXPECT_EQ(e->header.CompressedSize, kMax32);
    EXPECT_EQ(e->header.UncompressedSize64, 6'000'000'000ull);
    EXPECT_EQ(e->header.CompressedSize64, 5'000'000'000ull);
    EXPECT_EQ(e->header.ReaderVersion, 45);
    EXPECT_EQ(e->header.Comment, "kept");
    // Only the first 11 bytes are compared, the 4-byte field header and the 7 letters, so the
    // check does not depend on what follows the foreign field.
    EXPECT_EQ(e->header.Extra.substr(0, 11), Field(0xCAFE, "foreign"));
  }
  // Saturated compressed size without the ZIP64 field is malformed.
  h.Extra = Field(0xCAFE, "foreign");
  h.CompressedSize64 = 10;
  h.UncompressedSize64 = 10;
  std::string bytes;
  AppendCentralRecord(bytes, h, 0);
  // Offset 20 is the compressed size: 16 bytes from the signature to the date, then the 4-byte
  // CRC. With both sizes at 10 the writer had no need of a ZIP64 field, so the marker put here
  // points to nothing.
  bytes.replace(20, 4, U32s({kMax32}));
  std::size_t consumed = 0;
  EXPECT_FALSE(ParseCentralRecord(bytes, consumed));
}

TEST(ZipRecords, DataDescriptorWidensForLargeSizes) {
  std::string small, large;
  AppendDataDescriptor(small, 7, 10, kMax32 - 1);
  // 0xFFFFFFFF itself is the ZIP64 marker, so a size of exactly that value already needs the wide
  // form; one less is the largest that stays narrow. One large size widens both.
  AppendDataDescriptor(large, 7, 10, kMax32);
  EXPECT_EQ(small.size(), 16u);
  ASSERT_EQ(large.size(), 24u);
  ByteReader r(large);
  EXPECT_EQ(r.U32(), kDataDescriptorSig);
  EXPECT_EQ(r.U32(), 7u);
  EXPECT_EQ(r.U64(), 10u);
  EXPECT_EQ(r.U64(), kMax32);
}

TEST(ZipRecords, DirectoryEndSwitchesToZip64) {
  std::string small;
  AppendDirectoryEnd(small, 3, 100, 200, "");
  EXPECT_EQ(small.size(), kDirectoryEndLen);
  std::string commented;
  AppendDirectoryEnd(commented, 3, 100, 200, "kept");
  // The last two bytes of the fixed record are the comment length, so a comment changes only those
  // and adds its own bytes.
  EXPECT_EQ(commented, small.substr(0, kDirectoryEndLen - 2) + std::string("\x04\x00kept", 6));
  std::string big;
  // 70000 records exceed the 16-bit count of the plain record, which is enough to bring in the
  // ZIP64 records although size and offset are small.
  AppendDirectoryEnd(big, 70000, 100, 200, "");
  ASSERT_EQ(big.size(), kDirectory64EndLen + kDirectory64LocatorLen + kDirectoryEndLen);
  auto end64 = ParseDirectory64End(std::string_view(big).substr(0, kDirectory64EndLen));
  ASSERT_TRUE(end64);
  EXPECT_EQ(end64->records, 70000u);
  auto loc = ParseDirectory64Locator(std::string_view(big).substr(kDirectory64EndLen, kDirectory64LocatorLen));
  ASSERT_TRUE(loc);
  // The ZIP64 end record follows the directory, which starts at 200 and is 100 long.
  EXPECT_EQ(*loc, 300u);  // right after the directory
}

TEST(ZipPaths, JoinCleanAndContainment) {
  struct Case {
    const char* dest;
    const char* name;
    PathFlavor flavor;
    const char* target;
    bool inside;
  };
  // Containment is judged on the cleaned result, so a name may leave the destination and come
  // back, as "../d/x" does. The destination itself does not count as inside, which rules out names
  // such as "" and "a/..". The backslash separates only in the Windows flavor; in Posix "..\\x" is
  // an ordinary file name.
  const Case cases[] = {
      {"/tmp/d", "a/b.txt", PathFlavor::Posix, "/tmp/d/a/b.txt", true},
      {"/tmp/d/", "//a//./b", PathFlavor::Posix, "/tmp/d/a/b", true},
      {"/tmp/d", "/abs", PathFlavor::Posix, "/tmp/d/abs", true},
      {"/tmp/d", "../x", PathFlavor::Posix, "/tmp/x", false},
      {"/tmp/d", "a/../../d2/x", PathFlavor::Posix, "/tmp/d2/x", false},
      {"/tmp/d", "../d/x", PathFlavor::Posix, "/tmp/d/x", true},
      {"/tmp/d", "", PathFlavor::Posix, "/tmp/d", false},
      {"/tmp/d", "./", PathFlavor::Posix, "/tmp/d", false},
      {"/tmp/d", "a/..", PathFlavor::Posix, "/tmp/d", false},
      {"/tmp/d", "..\\x", PathFlavor::Posix, "/tmp/d/..\\x", true},
      {"/tmp/dx", "../d/x", PathFlavor::Posix, "/tmp/d/x", false},
      {"C:\\T\\d", "a/b", PathFlavor::Windows, "C:\\T\\d\\a\\b", true},
      {"C:\\T\\d", "..\\x", PathFlavor::Windows, "C:\\T\\x", false},
      {"C:\\T\\d", "a\\..\\..\\x", PathFlavor::Windows, "C:\\T\\x", false},
      {"d", "../../x", PathFlavor::Posix, "../x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest) + " + " + c.name);
    std::string target = JoinPath(c.dest, c.name, c.flavor);
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(IsInside(target, c.dest, c.flavor), c.inside);
  }
  EXPECT_EQ(CleanPath("", PathFlavor::Posix), ".");
  // There is nothing above the root, so a ".." there is dropped.
  EXPECT_EQ(CleanPath("/..", PathFlavor::Posix), "/");
}

TEST(ZipPaths, EntryTargetKeepsTheDestinationAsGiven) {
  struct Case {
    const char* dest;
    const char* name;
    PathFlavor flavor;
    std::optional<std::string> target;
  };
  // Only the entry name is cleaned; an empty result marks a target outside the destination or
  // equal to it. A destination that already ends in a separator, such as "/" or "C:\\", must not
  // get a second one.
  const Case cases[] = {
      // The system resolves link/.. physically; the target must name the same
      // directory, so the destination is not cleaned.
      {"/t/link/../d", "a/b.txt", PathFlavor::Posix, "/t/link/../d/a/b.txt"},
      {"/t/./d/", "//a//./b", PathFlavor::Posix, "/t/./d/a/b"},
      {"/t/d", "/abs", PathFlavor::Posix, "/t/d/abs"},
      {"/t/d", "../d/x", PathFlavor::Posix, "/t/d/x"},
      {"/", "x", PathFlavor::Posix, "/x"},
      {"/t/d", "../x", PathFlavor::Posix, std::nullopt},
      {"/t/d", "a/..", PathFlavor::Posix, std::nullopt},
      {"/t/link/../d", "../../link/x", PathFlavor::Posix, std::nullopt},
      {"C:\\T\\..\\d", "a/b", PathFlavor::Windows, "C:\\T\\..\\d\\a\\b"},
      {"C:\\", "a", PathFlavor::Windows, "C:\\a"},
      {"C:\\T\\d", "..\\x", PathFlavor::Windows, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest) + " + " + c.name);
    EXPECT_EQ(EntryTarget(c.dest, c.name, c.flavor), c.target);
  }
}

TEST(ZipExtents, OverlapsAreFoundInAnyOrder) {
  struct Case {
    const char* what;
    std::vector<Extent> entries;
    std::optional<std::size_t> entry, other;  // entry empty: no overlap
    bool directory;
  };
  const std::uint64_t cdBegin = 1000, cdEnd = 1100;
  // An extent is its begin, its end (exclusive) and the index of its entry. Extents that merely
  // touch are no overlap: an entry may end at 1000, where the directory begins, or start at 1100,
  // where it ends, while 1001 is one byte too far. In a clash of two entries the lower index is
  // reported first, whichever lies earlier in the archive.
  const Case cases[] = {
      {"adjacent entries", {{0, 100, 0}, {100, 250, 1}, {250, 1000, 2}}, std::nullopt, std::nullopt, false},
      {"listed out of order", {{250, 1000, 0}, {0, 100, 1}, {100, 250, 2}}, std::nullopt, std::nullopt, false},
      {"one record listed twice", {{0, 100, 0}, {0, 100, 1}}, 0, 1, false},
      {"one inside another", {{0, 500, 0}, {100, 200, 1}, {600, 700, 2}}, 0, 1, false},
      {"inside a long one, after a short one", {{0, 900, 0}, {100, 200, 1}, {300, 400, 2}}, 0, 1, false},
      {"later entry first in the archive", {{100, 300, 0}, {0, 150, 1}}, 0, 1, false},
      {"into the directory", {{0, 100, 0}, {100, 1001, 1}}, 1, std::nullopt, true},
      {"inside the directory", {{1050, 1060, 0}}, 0, std::nullopt, true},
      {"after the directory", {{1100, 1200, 0}}, std::nullopt, std::nullopt, false},
      {"no entries", {}, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto overlap = FindOverlap(c.entries, cdBegin, cdEnd);
    ASSERT_EQ(overlap.has_value(), c.entry.has_value());
    // Without an overlap there is nothing to dereference; the assertion above has already matched
    // that against the case.
    if (!overlap) continue;
    EXPECT_EQ(overlap->entry, *c.entry);
    EXPECT_EQ(overlap->other, c.other);
    // An overlap that names no second entry is one with the directory.
    EXPECT_EQ(!overlap->other, c.directory);
  }
}

}  // namespace
}  // namespace tarnwick::archive
