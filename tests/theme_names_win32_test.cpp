// Under Wine, `theme update` end to end on distributions that carry names
// Windows merges (letter case across the whole plane, 8.3 short names),
// takes as streams, drives or devices, or cannot hold: each run is refused
// with a line naming every entry of its case, or gives an output in which
// every entry has its own bytes. The cases are made on the build host by
// tests/programs/make_name_cases.py.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "archive/streams/entry_reader.h"
#include "archive/streams/zip_reader.h"
#include "core/u8path.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

const std::string kTop = "brisolt-dunmoor-dedicated-4.2.0/";

struct NameCase {
  std::string archive;
  bool predictable = false;  // refused from the names alone
  std::vector<std::string> names;
};

std::vector<NameCase> ReadCases() {
  std::ifstream in(U8Path(NativePath(std::string(TEST_FIXTURES) + "/names/cases.txt")), std::ios::binary);
  std::vector<NameCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    NameCase c;
    std::string kind, name;
    std::getline(fields, c.archive, '\t');
    std::getline(fields, kind, '\t');
    c.predictable = kind == "refused";
    while (std::getline(fields, name, '\t')) c.names.push_back(name);
    cases.push_back(std::move(c));
  }
  return cases;
}

// Every entry of the archive by name, with its data.
std::map<std::string, std::string> ReadEntries(const std::string& path) {
  std::map<std::string, std::string> entries;
  auto reader = archive::ZipReader::Open(path);
  EXPECT_TRUE(reader) << reader.error().message;
  if (!reader) return entries;
  for (const auto& entry : reader->entries()) {
    auto data = reader->OpenEntry(entry);
    EXPECT_TRUE(data) << entry.header.Name;
    if (!data) continue;
    std::string bytes;
    char buffer[4096];
    for (;;) {
      auto n = (*data)->Read(buffer, sizeof buffer);
      EXPECT_TRUE(n) << entry.header.Name;
      if (!n || *n == 0) break;
      bytes.append(buffer, *n);
    }
    entries[entry.header.Name] = std::move(bytes);
  }
  return entries;
}

TEST(ThemeNamesWindows, EachCaseIsRefusedNamingItsEntriesOrKeepsEveryEntry) {
  const std::vector<NameCase> cases = ReadCases();
  ASSERT_GE(cases.size(), 25u);
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.archive + ": " + c.names.front());
    TempDir dir;
    fs::create_directories(dir.path() / "tmp");
    fs::create_directories(dir.path() / "jdk" / "bin");
    fs::copy_file(U8Path(NativePath(TEST_FAKE_JAR)), dir.path() / "jdk" / "bin" / "jar.exe");
    const fs::path zip = dir.path() / "dist.zip";
    fs::copy_file(U8Path(NativePath(std::string(TEST_FIXTURES) + "/names/" + c.archive)), zip);
    ProcessOptions options;
    options.env = {
        {"TMP", Utf8(dir.path() / "tmp")}, {"TEMP", Utf8(dir.path() / "tmp")}, {"JAVA_HOME", Utf8(dir.path() / "jdk")}};
    options.stdinText = "\r\n";
    options.workDir = dir.path();
    ProcessResult r = RunTarnwick({"theme", "update", "--jar-path", Utf8(zip)}, options);
    // What the system made of each case, for the log.
    std::printf("[ names    ] %s %s\n", c.archive.c_str(),
                r.status == 0 ? "kept every entry" : r.err.substr(0, r.err.find('\n')).c_str());
    if (r.status != 0 || c.predictable) {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_TRUE(r.err.starts_with("\u2716 Error unzipping zip file: zip: entr")) << r.err;
      const std::string first = r.err.substr(0, r.err.find('\n'));
      for (const std::string& name : c.names) EXPECT_NE(first.find(kTop + name), std::string::npos) << first;
      EXPECT_FALSE(fs::exists(Utf8(zip) + ".modified.zip"));
      continue;
    }
    const auto entries = ReadEntries(Utf8(zip) + ".modified.zip");
    for (const std::string& name : c.names) {
      auto at = entries.find(kTop + name);
      ASSERT_NE(at, entries.end()) << name;
      EXPECT_EQ(at->second, "entry " + name);
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
