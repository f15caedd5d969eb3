/*
 * Checks how stored names are decoded and trimmed for each path flavor, and which sets of entries
 * Windows would refuse. Named builds bare entries and Check passes them through HostEntryName into
 * CheckHostNames, so the conflict cases exercise decoding and comparison together. The flavor is
 * always an argument, which lets the Windows rules run on any host.
 */
#include "archive/host_names.h"

#include <vector>

#include <gtest/gtest.h>

namespace tarnwick::archive {
namespace {

CentralEntry Named(std::string name, std::uint16_t flags = 0) {
  CentralEntry e;
  e.header.Name = std::move(name);
  e.header.Flags = flags;
  return e;
}

// The names as extraction would place them (no leading "./" or "..").
Result<void> Check(const std::vector<CentralEntry>& entries, PathFlavor flavor) {
  std::vector<std::optional<std::string>> relative;
  for (const auto& e : entries) {
    auto host = HostEntryName(e.header.Name, e.header.Flags, flavor);
    // A name that cannot be decoded leaves nothing here, yet CheckHostNames still reports it,
    // because it tests the stored name before looking at the path.
    relative.push_back(host);
  }
  return CheckHostNames(entries, relative, flavor);
}

TEST(HostNames, CodePage437WithoutTheUtf8FlagOnWindows) {
  // Byte 0x82 is entry 2 of the high half of the table, U+00E9, and 0x8A is entry 10, U+00E8.
  EXPECT_EQ(HostEntryName("caf\x82.txt", 0, PathFlavor::Windows), "caf\u00e9.txt");
  EXPECT_EQ(HostEntryName("caf\x8a.txt", 0, PathFlavor::Windows), "caf\u00e8.txt");
  EXPECT_EQ(HostEntryName("caf\u00e9.txt", kFlagUtf8, PathFlavor::Windows), "caf\u00e9.txt");
  EXPECT_EQ(HostEntryName("caf\x82.txt", kFlagUtf8, PathFlavor::Windows), std::nullopt);  // never U+FFFD
  EXPECT_EQ(HostEntryName("caf\x82.txt", 0, PathFlavor::Posix), "caf\x82.txt");           // bytes as stored elsewhere
  // Only the end of each element is trimmed, so the blank inside "b .txt" stays.
  EXPECT_EQ(HostRelativePath("a. /b .txt. ", PathFlavor::Windows), "a/b .txt");
  EXPECT_EQ(HostRelativePath("a. /b", PathFlavor::Posix), "a. /b");
}

TEST(HostNames, WindowsRefusesNamesItWouldMerge) {
  struct Case {
    std::vector<std::string> names;
    std::string error;  // empty: accepted
  };
  // The messages fix the order of the two names. For equal paths the earlier entry comes first;
  // for short names the long one does, which is why "Program Data/y" precedes "PROGRA~1/x"
  // although it is listed second.
  const Case cases[] = {
      {{"conf/application.properties", "conf/application.properties."},
       "zip: entries \"conf/application.properties\" and \"conf/application.properties.\" are the same file on "
       "Windows"},
      {{"README.txt", "README.TXT"}, "zip: entries \"README.txt\" and \"README.TXT\" are the same file on Windows"},
      {{"README.txt", "README.txt "}, "zip: entries \"README.txt\" and \"README.txt \" are the same file on Windows"},
      {{"Caf\xc3\xa9.txt", "CAF\xc3\x89.TXT"},
       "zip: entries \"Caf\u00e9.txt\" and \"CAF\u00c9.TXT\" are the same file on Windows"},
      {{"conf/application.properties", "conf/APPL~N2V.PRO"},
       "zip: entries \"conf/application.properties\" and \"conf/APPL~N2V.PRO\" may be the same file on Windows (8.3 "
       "short name)"},
      {{"aux.txt"}, "zip: entry \"aux.txt\" names a device on Windows"},
      {{"a/COM1"}, "zip: entry \"a/COM1\" names a device on Windows"},
      {{"LPT9.log"}, "zip: entry \"LPT9.log\" names a device on Windows"},
      {{"Nul /x"}, "zip: entry \"Nul /x\" names a device on Windows"},
      {{"a/. ./b"}, "zip: entry \"a/. ./b\" has a name that Windows cannot hold"},
      // Ordinary archives: the same name twice replaces, like names that only
      // look alike, a tilde in a name that cannot be a short one of another.
      {{"a/b.txt", "a/b.txt", "a/c.txt", "A/d.txt"}, ""},
      {{"console.txt", "com10", "lpt.txt", "auxiliary"}, ""},
      {{"conf/APPL~N2V.PRO", "conf/other.properties"}, ""},
      {{"PROGRA~1/x", "Program Data/y"},
       "zip: entries \"Program Data/y\" and \"PROGRA~1/x\" may be the same file on "
       "Windows (8.3 short name)"},
  };
  for (const Case& c : cases) {
    std::vector<CentralEntry> entries;
    entries.reserve(c.names.size());
    // The flag makes the bytes C3 A9 one letter; without it they would be read as two code page
    // 437 characters.
    for (const auto& n : c.names) entries.push_back(Named(n, kFlagUtf8));
    SCOPED_TRACE(c.names.front());
    auto r = Check(entries, PathFlavor::Windows);
    EXPECT_EQ(r ? std::string() : r.error().message, c.error);
    EXPECT_TRUE(Check(entries, PathFlavor::Posix));  // other systems keep them apart
  }
  // Two CP437 names that once both became "caf\uFFFD.txt" are two names.
  EXPECT_TRUE(Check({Named("caf\x82.txt"), Named("caf\x8a.txt")}, PathFlavor::Windows));
  // The message shows the bad byte as the four characters \x82, so the expected text needs a
  // doubled backslash.
  auto bad = Check({Named("caf\x82.txt", kFlagUtf8)}, PathFlavor::Windows);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "zip: entry \"caf\\x82.txt\" is marked UTF-8 but its name is not");
}

}  // namespace
}  // namespace tarnwick::archive
