// The reader and writer against independent tools: archives made by python's
// zipfile, Info-ZIP zip and the JDK jar extract with every header field; the
// repacked archive opens in python, unzip -t, zipinfo and jar, and carries the
// byte layout that later readers of the distribution rely on.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/records/zip_records.h"
#include "archive/streams/zip_reader.h"
#include "archive/streams/zip_writer.h"
#include "archive_tools.h"
#include "test_util.h"

namespace tarnwick::archive {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::FindTool;
using tarnwick::testing::ProcessResult;
using tarnwick::testing::ReadFile;
using tarnwick::testing::RunProcess;
using tarnwick::testing::SameBytes;
using tarnwick::testing::ScopedEnvironment;
using tarnwick::testing::ScopedZone;
using tarnwick::testing::TempDir;
using tarnwick::testing::WriteFile;

ProcessResult Python(const std::string& code, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all{"-c", code};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(FindTool("python3"), all);
}

ProcessResult Tool(const char* name, const std::vector<std::string>& args, const fs::path& workDir = {}) {
  tarnwick::testing::ProcessOptions options;
  options.workDir = workDir;
  return RunProcess(FindTool(name), args, options);
}

void SetMtime(const fs::path& p, std::time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::uint16_t U16At(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t U32At(const std::string& b, std::size_t at) {
  return U16At(b, at) | std::uint32_t{U16At(b, at + 2)} << 16;
}

// Python writes the archive: stored with comment, deflated with a foreign
// extra field, a directory, UTF-8 names, ZIP64 extras, an archive comment.
const char* kMakePythonArchive = R"(
import sys, zipfile, struct
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.comment = b'archive comment'
    i = zipfile.ZipInfo('dir/', (2021, 3, 4, 5, 6, 8)); i.external_attr = (0o40750 << 16) | 0x10; i.create_system = 3
    z.writestr(i, b'')
    i = zipfile.ZipInfo('dir/stored.txt', (2021, 3, 4, 5, 6, 8)); i.comment = b'entry comment'
    i.external_attr = 0o100640 << 16; i.create_system = 3
    z.writestr(i, b'stored data\n', compress_type=zipfile.ZIP_STORED)
    i = zipfile.ZipInfo('deflated.txt', (2022, 12, 31, 23, 59, 58)); i.extra = struct.pack('<HH', 0xCAFE, 3) + b'abc'
    i.external_attr = 0o100755 << 16; i.create_system = 3
    z.writestr(i, b'deflated ' * 1000, compress_type=zipfile.ZIP_DEFLATED)
    i = zipfile.ZipInfo('caf\u00e9/\u00fc.txt', (2020, 1, 1, 0, 0, 0)); i.create_system = 0; i.external_attr = 0x01
    z.writestr(i, b'unicode')
    with z.open(zipfile.ZipInfo('zip64.txt', (2020, 1, 1, 0, 0, 0)), 'w', force_zip64=True) as f:
        f.write(b'z' * 5000)
)";

TEST(ArchiveInterop, ExtractsPythonArchiveWithEveryHeaderField) {
  TempDir dir;
  auto made = Python(kMakePythonArchive, {(dir / "py.zip").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  fs::path dest = dir / "out";
  fs::create_directory(dest);
  auto map = UnzipWithMetadata((dir / "py.zip").string(), dest.string());
  ASSERT_TRUE(map) << map.error().message;

  EXPECT_EQ(map->Entries.size(), 5u);  // the directory entry is recorded too, under "dir/"
  EXPECT_EQ(map->Entries.at("dir/").Mode, kModeDir | 0750);
  EXPECT_TRUE(fs::is_directory(dest / "dir"));
  EXPECT_EQ(ReadFile(dest / "dir/stored.txt"), "stored data\n");
  EXPECT_EQ(ReadFile(dest / "zip64.txt"), std::string(5000, 'z'));
  EXPECT_EQ(ReadFile(dest / "caf\u00e9/\u00fc.txt"), "unicode");

  const ZipFileMetadata& stored = map->Entries.at("dir/stored.txt");
  EXPECT_EQ(stored.Method, kMethodStore);
  EXPECT_EQ(stored.Mode, kModeRegular | 0640);
  ASSERT_TRUE(stored.HeaderCopy);
  EXPECT_EQ(stored.HeaderCopy->Comment, "entry comment");
  EXPECT_EQ(stored.HeaderCopy->CreatorVersion >> 8, 3);
  EXPECT_EQ(stored.HeaderCopy->UncompressedSize64, 12u);
  EXPECT_EQ(stored.Modified, 1614834368);  // 2021-03-04 05:06:08 read as UTC

  const ZipFileMetadata& deflated = map->Entries.at("deflated.txt");
  EXPECT_EQ(deflated.Method, kMethodDeflate);
  EXPECT_EQ(deflated.Mode, kModeRegular | 0755);
  EXPECT_NE(deflated.HeaderCopy->Extra.find("\xfe\xca\x03\x00"
                                            "abc"),
            std::string::npos);
  EXPECT_LT(deflated.HeaderCopy->CompressedSize64, deflated.HeaderCopy->UncompressedSize64);

  const ZipFileMetadata& unicode = map->Entries.at("caf\u00e9/\u00fc.txt");
  EXPECT_FALSE(unicode.HeaderCopy->NonUTF8);
  EXPECT_EQ(unicode.HeaderCopy->Flags & kFlagUtf8, kFlagUtf8);
  EXPECT_EQ(unicode.Mode, kModeRegular | 0444);  // MS-DOS read-only

  const ZipFileMetadata& zip64 = map->Entries.at("zip64.txt");
  EXPECT_EQ(zip64.HeaderCopy->UncompressedSize64, 5000u);
  EXPECT_FALSE(map->Entries.at("dir/stored.txt").HeaderCopy->NonUTF8);
}

TEST(ArchiveInterop, ExtractsInfoZipAndJarArchives) {
  TempDir dir;
  WriteFile(dir / "src/META-INF/x.txt", "meta\n");
  WriteFile(dir / "src/a/b.txt", std::string(10000, 'b'));
  SetMtime(dir / "src/a/b.txt", 1600000001);
  ASSERT_EQ(Tool("zip", {"-q", "-r", "-5", (dir / "info.zip").string(), "a", "META-INF"}, dir / "src").status, 0);
  ASSERT_EQ(Tool("jar", {"cf", (dir / "made.jar").string(), "-C", (dir / "src").string(), "."}).status, 0);

  fs::create_directory(dir / "x1");
  auto info = UnzipWithMetadata((dir / "info.zip").string(), (dir / "x1").string());
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->Entries.at("a/b.txt").Modified, 1600000001);  // from Info-ZIP's UT field
  EXPECT_EQ(ReadFile(dir / "x1/a/b.txt"), std::string(10000, 'b'));

  fs::create_directory(dir / "x2");
  auto jar = UnzipWithMetadata((dir / "made.jar").string(), (dir / "x2").string());
  ASSERT_TRUE(jar) << jar.error().message;
  EXPECT_TRUE(jar->Entries.contains("META-INF/MANIFEST.MF"));
  EXPECT_EQ(ReadFile(dir / "x2/a/b.txt"), std::string(10000, 'b'));
}

TEST(ArchiveInterop, RepackOpensInEveryToolAndKeepsMetadata) {
  TempDir dir;
  ASSERT_EQ(Python(kMakePythonArchive, {(dir / "py.zip").string()}).status, 0);
  fs::path a = dir / "a";
  fs::create_directory(a);
  auto map = UnzipWithMetadata((dir / "py.zip").string(), a.string());
  ASSERT_TRUE(map) << map.error().message;
  WriteFile(a / "dir/stored.txt", "changed after extraction\n");
  WriteFile(a / "new/fresh.txt", std::string(3000, 'f'));
  fs::create_directories(a / "empty/dir");

  std::string out = (dir / "py.zip.modified.zip").string();
  auto packed = ZipWithMetadata(out, a.string(), *map);
  ASSERT_TRUE(packed) << packed.error().message;

  auto check = Python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    print(i.filename, i.compress_type, oct(i.external_attr >> 16), i.create_system, i.create_version, repr(i.comment))
print(z.read('dir/stored.txt').decode(), end='')
)",
                      {out});
  ASSERT_EQ(check.status, 0) << check.err;
  // Recorded entries keep their host and attributes as they were (the MS-DOS
  // one stays read-only, python's 0o600 stays without a type), the directory
  // entry stays, the file without a record gets fresh Unix attributes.
  EXPECT_EQ(check.out,
            "caf\u00e9/\u00fc.txt 0 0o0 0 20 b''\n"
            "deflated.txt 8 0o100755 3 20 b''\n"
            "dir/ 0 0o40750 3 20 b''\n"
            "dir/stored.txt 0 0o100640 3 20 b'entry comment'\n"
            "new/fresh.txt 8 0o100644 3 20 b''\n"
            "zip64.txt 0 0o600 3 45 b''\n"
            "changed after extraction\n");

  auto unzip = Tool("unzip", {"-t", out});
  EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
  auto zipinfo = Tool("zipinfo", {out});
  EXPECT_EQ(zipinfo.status, 0) << zipinfo.err;
  // The edited stored entry: no data descriptor, its new size, the edit's time.
  EXPECT_NE(zipinfo.out.find("-rw-r-----  2.0 unx       25 b- stor "), std::string::npos) << zipinfo.out;
  fs::create_directory(dir / "jarx");
  auto jar = Tool("jar", {"xf", out}, dir / "jarx");
  EXPECT_EQ(jar.status, 0) << jar.err;
  EXPECT_EQ(ReadFile(dir / "jarx/new/fresh.txt"), std::string(3000, 'f'));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "jarx/deflated.txt"), ReadFile(a / "deflated.txt")));

  // Read back by ourselves: the recorded metadata came through.
  fs::create_directory(dir / "again");
  auto again = UnzipWithMetadata(out, (dir / "again").string());
  ASSERT_TRUE(again) << again.error().message;
  for (const char* name : {"dir/stored.txt", "deflated.txt", "caf\u00e9/\u00fc.txt", "zip64.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(again->Entries.at(name).Method, map->Entries.at(name).Method);
    EXPECT_EQ(again->Entries.at(name).Mode, map->Entries.at(name).Mode);
    if (name != std::string("dir/stored.txt")) {
      EXPECT_EQ(again->Entries.at(name).Modified, map->Entries.at(name).Modified);
    }
  }
}

// The records of a written archive, read field by field at the offsets the
// published ZIP format gives them. Only what later readers of the
// distribution rely on is named here.
struct LocalRecord {
  std::uint32_t signature;
  std::uint16_t versionNeeded, flags, method, time, date;
  std::uint32_t crc, compressedSize, size;
  std::string name, extra;
  std::size_t dataAt;  // where the entry's data begins
};
LocalRecord ReadLocal(const std::string& b, std::size_t at) {
  const std::size_t nameAt = at + kLocalHeaderLen;
  const std::uint16_t nameLength = U16At(b, at + 26);
  const std::uint16_t extraLength = U16At(b, at + 28);
  return {U32At(b, at),
          U16At(b, at + 4),
          U16At(b, at + 6),
          U16At(b, at + 8),
          U16At(b, at + 10),
          U16At(b, at + 12),
          U32At(b, at + 14),
          U32At(b, at + 18),
          U32At(b, at + 22),
          b.substr(nameAt, nameLength),
          b.substr(nameAt + nameLength, extraLength),
          nameAt + nameLength + extraLength};
}

struct CentralRecord {
  std::uint32_t signature;
  std::uint16_t versionMadeBy, versionNeeded, flags, method, time, date;
  std::uint32_t crc, compressedSize, size, externalAttributes, localOffset;
  std::string name, extra, comment;
  std::size_t end;  // where the next record begins
};
CentralRecord ReadCentral(const std::string& b, std::size_t at) {
  const std::size_t nameAt = at + kCentralHeaderLen;
  const std::uint16_t nameLength = U16At(b, at + 28);
  const std::uint16_t extraLength = U16At(b, at + 30);
  const std::uint16_t commentLength = U16At(b, at + 32);
  const std::size_t extraAt = nameAt + nameLength;
  return {U32At(b, at),
          U16At(b, at + 4),
          U16At(b, at + 6),
          U16At(b, at + 8),
          U16At(b, at + 10),
          U16At(b, at + 12),
          U16At(b, at + 14),
          U32At(b, at + 16),
          U32At(b, at + 20),
          U32At(b, at + 24),
          U32At(b, at + 38),
          U32At(b, at + 42),
          b.substr(nameAt, nameLength),
          b.substr(extraAt, extraLength),
          b.substr(extraAt + extraLength, commentLength),
          extraAt + extraLength + commentLength};
}

struct EndRecord {
  std::uint32_t signature;
  std::uint16_t entriesOnDisk, entries;
  std::uint32_t directorySize, directoryOffset;
  std::uint16_t commentLength;
};
EndRecord ReadEnd(const std::string& b, std::size_t at) {
  return {U32At(b, at), U16At(b, at + 8), U16At(b, at + 10), U32At(b, at + 12), U32At(b, at + 16), U16At(b, at + 20)};
}

// An extended-timestamp field holding only the modification time.
std::string ExtTime(std::uint32_t seconds) {
  std::string field("\x55\x54\x05\x00\x01", 5);
  for (int shift = 0; shift < 32; shift += 8) field.push_back(static_cast<char>(seconds >> shift));
  return field;
}

std::uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(second / 2 + 32 * minute + 2048 * hour);
}
std::uint16_t DosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(day + 32 * month + 512 * (year - 1980));
}

// One fresh file and one with a record: what each entry's records carry,
// and that the central directory and the end record find them.
TEST(ArchiveInterop, RepackByteLayout) {
  ScopedZone zone("<+01>-1");  // UTC+1
  TempDir dir;
  fs::path src = dir / "src";
  WriteFile(src / "a.txt", "recorded");
  WriteFile(src / "B/fresh.txt", "fresh");
  SetMtime(src / "B/fresh.txt", 1600000000);  // 2020-09-13 12:26:40 UTC

  // A record that does not say how extraction left its file: its recorded
  // time is written, in the local zone, into the fields that are there.
  FileHeader copy;
  copy.Name = "old-name";
  copy.Comment = "note";
  copy.Flags = 0x0002 | kFlagDataDescriptor;
  copy.ReaderVersion = 10;
  copy.CreatorVersion = 0x0314;
  const std::string foreignExtra("\xfe\xca\x00\x00", 4);
  copy.Extra = ExtTime(1) + foreignExtra;
  Extraction records;  // made by hand: no source archive
  MetadataMap& map = records.Entries;
  map["a.txt"] = ZipFileMetadata{kMethodStore, 1700000000, kModeRegular | kModeSetUid | 0444, copy, std::nullopt};

  std::string out = (dir / "out.zip").string();
  ASSERT_TRUE(ZipWithMetadata(out, src.string(), records));
  const std::string b = ReadFile(out);

  // First entry: B/fresh.txt (upper case sorts first), a fresh header:
  // deflated, its time in the local zone, no flags, so its CRC and sizes
  // stand in the local header and no data descriptor follows the data.
  const LocalRecord fresh = ReadLocal(b, 0);
  ASSERT_EQ(fresh.signature, kLocalHeaderSig);
  EXPECT_EQ(fresh.versionNeeded, 20);
  EXPECT_EQ(fresh.flags, 0);
  EXPECT_EQ(fresh.method, kMethodDeflate);
  EXPECT_EQ(fresh.time, DosTime(13, 26, 40));  // 1600000000 at UTC+1
  EXPECT_EQ(fresh.date, DosDate(2020, 9, 13));
  EXPECT_EQ(fresh.size, 5u);
  EXPECT_EQ(fresh.name, "B/fresh.txt");
  EXPECT_EQ(fresh.extra, ExtTime(1600000000));

  // Second entry: the recorded header, stored, so its CRC and sizes are in
  // the local header and bit 3 is gone; its time in the local zone, its
  // extended timestamp updated in place, the foreign field kept after it.
  const std::size_t second = fresh.dataAt + fresh.compressedSize;
  const LocalRecord recorded = ReadLocal(b, second);
  ASSERT_EQ(recorded.signature, kLocalHeaderSig);
  EXPECT_EQ(recorded.versionNeeded, 10);
  EXPECT_EQ(recorded.flags, 0x0002);
  EXPECT_EQ(recorded.method, kMethodStore);
  EXPECT_EQ(recorded.time, DosTime(23, 13, 20));  // 1700000000 at UTC+1
  EXPECT_EQ(recorded.date, DosDate(2023, 11, 14));
  EXPECT_EQ(recorded.compressedSize, 8u);
  EXPECT_EQ(recorded.size, 8u);
  EXPECT_EQ(recorded.name, "a.txt");
  EXPECT_EQ(recorded.extra, ExtTime(1700000000) + foreignExtra);
  EXPECT_EQ(b.substr(recorded.dataAt, 8), "recorded");

  // The central directory follows the last entry's data at once: no data
  // descriptor stands in between. Each record repeats its local header's
  // fields and adds what only it carries.
  const std::size_t directory = recorded.dataAt + recorded.compressedSize;
  const CentralRecord freshEntry = ReadCentral(b, directory);
  ASSERT_EQ(freshEntry.signature, kCentralHeaderSig);
  EXPECT_EQ(freshEntry.versionMadeBy, 0x0314);
  EXPECT_EQ(freshEntry.externalAttributes, 0100644u << 16);
  EXPECT_EQ(freshEntry.localOffset, 0u);
  EXPECT_EQ(freshEntry.comment, "");
  const CentralRecord recordedEntry = ReadCentral(b, freshEntry.end);
  ASSERT_EQ(recordedEntry.signature, kCentralHeaderSig);
  EXPECT_EQ(recordedEntry.versionMadeBy, 0x0314);
  EXPECT_EQ(recordedEntry.externalAttributes, (0104444u << 16) | kDosReadOnly);  // owner-write clear
  EXPECT_EQ(recordedEntry.localOffset, second);
  EXPECT_EQ(recordedEntry.comment, "note");
  for (const auto& [local, central] : {std::pair{fresh, freshEntry}, std::pair{recorded, recordedEntry}}) {
    SCOPED_TRACE(local.name);
    EXPECT_EQ(central.versionNeeded, local.versionNeeded);
    EXPECT_EQ(central.flags, local.flags);
    EXPECT_EQ(central.method, local.method);
    EXPECT_EQ(central.time, local.time);
    EXPECT_EQ(central.date, local.date);
    EXPECT_EQ(central.crc, local.crc);
    EXPECT_EQ(central.compressedSize, local.compressedSize);
    EXPECT_EQ(central.size, local.size);
    EXPECT_EQ(central.name, local.name);
    EXPECT_EQ(central.extra, local.extra);
  }

  // The end record closes the file, counts both entries and finds the
  // directory; the archive has no comment.
  ASSERT_EQ(b.size(), recordedEntry.end + kDirectoryEndLen);
  const EndRecord end = ReadEnd(b, recordedEntry.end);
  EXPECT_EQ(end.signature, kDirectoryEndSig);
  EXPECT_EQ(end.entriesOnDisk, 2);
  EXPECT_EQ(end.entries, 2);
  EXPECT_EQ(end.directoryOffset, directory);
  EXPECT_EQ(end.directorySize, recordedEntry.end - directory);
  EXPECT_EQ(end.commentLength, 0);
}

TEST(ArchiveInterop, LargeFilesDeflateInParallelChunksIntoOneValidStream) {
  TempDir dir;
  // Several chunks of mixed data, with repeats across chunk boundaries so
  // that back references into the previous chunk are exercised.
  std::string data;
  std::uint32_t x = 12345;
  for (int i = 0; i < 3 * 1024 * 1024; ++i) {
    x = x * 1103515245 + 12345;
    data.push_back((i / 4096) % 2 ? static_cast<char>(x >> 24) : static_cast<char>("dunmoor theme "[i % 14]));
  }
  data += data.substr(0, 100000);
  WriteFile(dir / "src/big.bin", data);
  WriteFile(dir / "src/exact.bin", std::string(256 * 1024, 'e'));  // exactly one chunk
  // Bytes that do not compress take the other encoder, in chunks and whole.
  std::string noise;
  for (int i = 0; i < 3 * 256 * 1024 + 1000; ++i) {
    x = x * 1103515245 + 12345;
    noise.push_back(static_cast<char>(x >> 24));
  }
  WriteFile(dir / "src/noise.bin", noise);
  WriteFile(dir / "src/small-noise.bin", noise.substr(0, 20000));
  ASSERT_TRUE(ZipWithMetadata((dir / "out.zip").string(), (dir / "src").string(), {}));
  auto check = Python(R"(
import sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(z.getinfo('big.bin').file_size, z.getinfo('big.bin').compress_type, z.getinfo('big.bin').compress_size < z.getinfo('big.bin').file_size)
)",
                      {(dir / "out.zip").string()});
  EXPECT_EQ(check.out, std::to_string(data.size()) + " 8 True\n") << check.err;
  EXPECT_EQ(Tool("unzip", {"-tq", (dir / "out.zip").string()}).status, 0);
  fs::create_directory(dir / "x");
  ASSERT_TRUE(UnzipWithMetadata((dir / "out.zip").string(), (dir / "x").string()));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "x/big.bin"), data));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "x/exact.bin"), std::string(256 * 1024, 'e')));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "x/noise.bin"), noise));
  fs::create_directory(dir / "jarx");
  auto jar = Tool("jar", {"xf", (dir / "out.zip").string()}, dir / "jarx");
  EXPECT_EQ(jar.status, 0) << jar.err;
  for (const char* name : {"big.bin", "exact.bin", "noise.bin", "small-noise.bin"})
    EXPECT_TRUE(SameBytes(ReadFile(dir / "jarx" / name), ReadFile(dir / "src" / name))) << name;
}

TEST(ArchiveInterop, EmptyTreesGiveTheBareEndRecord) {
  TempDir dir;
  fs::create_directories(dir / "src/only/empty/dirs");
  ASSERT_TRUE(ZipWithMetadata((dir / "out.zip").string(), (dir / "src").string(), {}));
  std::string b = ReadFile(dir / "out.zip");
  EXPECT_EQ(b, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ArchiveInterop, FailedRepackLeavesExistingOutputUntouched) {
  TempDir dir;
  WriteFile(dir / "src/a.txt", "a");
  WriteFile(dir / "src/b.txt", "b");
  WriteFile(dir / "out.zip", "earlier output");
  Extraction records;  // made by hand: no source archive
  records.Entries["b.txt"] = ZipFileMetadata{99, 0, kModeRegular | 0644, std::nullopt};
  auto r = ZipWithMetadata((dir / "out.zip").string(), (dir / "src").string(), records);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "zip: unsupported compression algorithm");
  EXPECT_TRUE(SameBytes(ReadFile(dir / "out.zip"), "earlier output"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temp left

  auto missing = ZipWithMetadata((dir / "out.zip").string(), (dir / "nope").string(), {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("nope"), std::string::npos);
  EXPECT_TRUE(SameBytes(ReadFile(dir / "out.zip"), "earlier output"));

  // Success replaces it.
  ASSERT_TRUE(ZipWithMetadata((dir / "out.zip").string(), (dir / "src").string(), {}));
  EXPECT_EQ(Tool("unzip", {"-t", (dir / "out.zip").string()}).status, 0);
}

TEST(ArchiveInterop, SymlinkEntryComesBackAsLinkAndStoredJarStaysStored) {
  TempDir dir;
  auto made = Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    i = zipfile.ZipInfo('link'); i.create_system = 3; i.external_attr = 0o120777 << 16
    z.writestr(i, 'target/file')
    i = zipfile.ZipInfo('lib/inner.jar'); i.create_system = 3; i.external_attr = 0o100644 << 16
    z.writestr(i, b'PK old jar', compress_type=zipfile.ZIP_STORED)
)",
                     {(dir / "in.zip").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  fs::create_directory(dir / "a");
  auto map = UnzipWithMetadata((dir / "in.zip").string(), (dir / "a").string());
  ASSERT_TRUE(map);
  WriteFile(dir / "a/lib/inner.jar", "rewritten by the jar tool, longer");
  ASSERT_TRUE(ZipWithMetadata((dir / "out.zip").string(), (dir / "a").string(), *map));
  auto check = Python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename, i.compress_type, oct(i.external_attr >> 16), z.read(i).decode())
)",
                      {(dir / "out.zip").string()});
  EXPECT_EQ(check.out,
            "lib/inner.jar 0 0o100644 rewritten by the jar tool, longer\n"
            "link 0 0o120777 target/file\n");
}

TEST(ArchiveInterop, ManyEntriesUseZip64EndRecords) {
  TempDir dir;
  std::string out = (dir / "many.zip").string();
  {
    auto file = File::CreateExclusive(out, 0644);
    ASSERT_TRUE(file);
    ZipWriter writer(*file);
    for (int i = 0; i < 70000; ++i) {
      FileHeader h;
      h.Name = "e" + std::to_string(i);
      h.Method = kMethodStore;
      h.ReaderVersion = 20;
      h.SetMode(kModeRegular | 0644);
      ASSERT_TRUE(writer.CreateEntry(h, 0));
    }
    ASSERT_TRUE(writer.Finish());
  }
  auto check =
      Python("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(len(z.infolist()), z.testzip())", {out});
  EXPECT_EQ(check.out, "70000 None\n") << check.err;
  auto reader = ZipReader::Open(out);
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_EQ(reader->entries().size(), 70000u);
}

// An entry whose size is near 4 GiB gets a ZIP64 field with both sizes in its
// local header, as streaming readers need; small data stands in for it here.
TEST(ArchiveInterop, ALocalZip64FieldCarriesTheSizes) {
  TempDir dir;
  std::string out = (dir / "wide.zip").string();
  const std::string data(5000, 'w');
  {
    auto file = File::CreateExclusive(out, 0644);
    ASSERT_TRUE(file);
    ZipWriter writer(*file);
    for (std::uint16_t method : {kMethodStore, kMethodDeflate}) {
      FileHeader h;
      h.Name = method == kMethodStore ? "stored.bin" : "deflated.bin";
      h.Method = method;
      h.ReaderVersion = 20;
      h.SetMode(kModeRegular | 0644);
      ASSERT_TRUE(writer.CreateEntry(h, std::uint64_t{1} << 32));
      ASSERT_TRUE(writer.Write(data.data(), data.size()));
    }
    ASSERT_TRUE(writer.Finish());
  }
  std::string b = ReadFile(out);
  ASSERT_EQ(U32At(b, 0), kLocalHeaderSig);
  EXPECT_EQ(U16At(b, 4), 45);
  EXPECT_EQ(U16At(b, 6) & kFlagDataDescriptor, 0);
  EXPECT_EQ(U32At(b, 18), kMax32);
  EXPECT_EQ(U32At(b, 22), kMax32);
  ASSERT_EQ(U16At(b, 28), 20);
  EXPECT_EQ(U16At(b, 30 + 10), kZip64ExtraId);
  EXPECT_EQ(U32At(b, 30 + 10 + 4), 5000u);   // uncompressed
  EXPECT_EQ(U32At(b, 30 + 10 + 12), 5000u);  // compressed (stored)
  auto check = Python("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(z.testzip())", {out});
  EXPECT_EQ(check.out, "None\n") << check.err;
  // Java's streaming reader follows the local headers alone.
  fs::create_directory(dir / "x");
  tarnwick::testing::ProcessOptions streamed;
  streamed.workDir = dir / "x";
  streamed.stdinText = b;
  auto jar = RunProcess(FindTool("jar"), {"x"}, streamed);
  EXPECT_EQ(jar.status, 0) << jar.err;
  EXPECT_TRUE(SameBytes(ReadFile(dir / "x/stored.bin"), data));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "x/deflated.bin"), data));
}

TEST(ArchiveInterop, TempDirectoryNaming) {
  TempDir base;
  auto made = [&] {
    ScopedEnvironment tmp("TMPDIR", base.path().string() + "/");
    return CreateTempDir("dunmoor-dedicated");
  }();
  ASSERT_TRUE(made) << made.error().message;
  std::string name = fs::path(*made).filename().string();
  ASSERT_TRUE(name.starts_with("dunmoor-dedicated"));
  std::string digits = name.substr(17);
  EXPECT_FALSE(digits.empty());
  EXPECT_LE(digits.size(), 10u);
  EXPECT_TRUE(digits == "0" || digits[0] != '0');
  EXPECT_EQ(fs::path(*made).parent_path(), base.path());  // no doubled separator
  EXPECT_EQ(made->find("//"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace tarnwick::archive
