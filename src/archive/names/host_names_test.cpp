#include "archive/names/host_names.h"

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
    relative.push_back(host);
  }
  return CheckHostNames(entries, relative, flavor);
}

TEST(HostNames, CodePage437WithoutTheUtf8FlagOnWindows) {
  EXPECT_EQ(HostEntryName("caf\x82.txt", 0, PathFlavor::Windows), "caf\u00e9.txt");
  EXPECT_EQ(HostEntryName("caf\x8a.txt", 0, PathFlavor::Windows), "caf\u00e8.txt");
  EXPECT_EQ(HostEntryName("caf\u00e9.txt", kFlagUtf8, PathFlavor::Windows), "caf\u00e9.txt");
  EXPECT_EQ(HostEntryName("caf\x82.txt", kFlagUtf8, PathFlavor::Windows), std::nullopt);  // never U+FFFD
  EXPECT_EQ(HostEntryName("caf\x82.txt", 0, PathFlavor::Posix), "caf\x82.txt");           // bytes as stored elsewhere
  EXPECT_EQ(HostRelativePath("a. /b .txt. ", PathFlavor::Windows), "a/b .txt");
  EXPECT_EQ(HostRelativePath("a. /b", PathFlavor::Posix), "a. /b");
}

TEST(HostNames, WindowsRefusesNamesItWouldMerge) {
  struct Case {
    std::vector<std::string> names;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{"conf/application.properties", "conf/application.properties."},
       "zip: entries \"conf/application.properties\" and \"conf/application.properties.\" are the same file on "
       "Windows"},
      {{"README.txt", "README.TXT"}, "zip: entries \"README.txt\" and \"README.TXT\" are the same file on Windows"},
      {{"README.txt", "README.txt "}, "zip: entries \"README.txt\" and \"README.txt \" are the same file on Windows"},
      {{"Caf\xc3\xa9.txt", "CAF\xc3\x89.TXT"},
       "zip: entries \"Caf\u00e9.txt\" and \"CAF\u00c9.TXT\" are the same file on Windows"},
      {{"aux.txt"}, "zip: entry \"aux.txt\" names a device on Windows"},
      {{"a/COM1"}, "zip: entry \"a/COM1\" names a device on Windows"},
      {{"LPT9.log"}, "zip: entry \"LPT9.log\" names a device on Windows"},
      {{"Nul /x"}, "zip: entry \"Nul /x\" names a device on Windows"},
      {{"a/. ./b"}, "zip: entry \"a/. ./b\" has a name that Windows cannot hold"},
      // Letter case beyond Latin and Greek basics, as NTFS's table folds it.
      {{"\u03ac.txt", "\u0386.txt"}, "zip: entries \"\u03ac.txt\" and \"\u0386.txt\" are the same file on Windows"},
      {{"\u03cc.txt", "\u038c.txt"}, "zip: entries \"\u03cc.txt\" and \"\u038c.txt\" are the same file on Windows"},
      {{"\u0491.txt", "\u0490.txt"}, "zip: entries \"\u0491.txt\" and \"\u0490.txt\" are the same file on Windows"},
      {{"\u04d9.txt", "\u04d8.txt"}, "zip: entries \"\u04d9.txt\" and \"\u04d8.txt\" are the same file on Windows"},
      {{"\u1ea1.txt", "\u1ea0.txt"}, "zip: entries \"\u1ea1.txt\" and \"\u1ea0.txt\" are the same file on Windows"},
      {{"\uff41.txt", "\uff21.txt"}, "zip: entries \"\uff41.txt\" and \"\uff21.txt\" are the same file on Windows"},
      {{"\u01c6.txt", "\u01c4.txt"}, "zip: entries \"\u01c6.txt\" and \"\u01c4.txt\" are the same file on Windows"},
      {{"\u0561.txt", "\u0531.txt"}, "zip: entries \"\u0561.txt\" and \"\u0531.txt\" are the same file on Windows"},
      {{"\u2170.txt", "\u2160.txt"}, "zip: entries \"\u2170.txt\" and \"\u2160.txt\" are the same file on Windows"},
      {{"\u24d0.txt", "\u24b6.txt"}, "zip: entries \"\u24d0.txt\" and \"\u24b6.txt\" are the same file on Windows"},
      // A folder in two spellings is one folder there.
      {{"a/b.txt", "A/d.txt"},
       "zip: entries \"a/b.txt\" and \"A/d.txt\" name \"a\" and \"A\", which are the same on Windows"},
      {{"x/\u03ac/1", "x/\u0386/2"},
       "zip: entries \"x/\u03ac/1\" and \"x/\u0386/2\" name \"x/\u03ac\" and \"x/\u0386\", which are the same on "
       "Windows"},
      // A colon names a stream or a drive; superscript digits and a colon
      // after the name make devices too.
      {{"a.txt::$DATA"}, "zip: entry \"a.txt::$DATA\" has a colon in its name, which Windows cannot hold"},
      {{"a.txt:x"}, "zip: entry \"a.txt:x\" has a colon in its name, which Windows cannot hold"},
      {{"C:/evil.txt"}, "zip: entry \"C:/evil.txt\" has a colon in its name, which Windows cannot hold"},
      {{"COM\u00b9"}, "zip: entry \"COM\u00b9\" names a device on Windows"},
      {{"x/com\u00b2.txt"}, "zip: entry \"x/com\u00b2.txt\" names a device on Windows"},
      {{"LPT\u00b3"}, "zip: entry \"LPT\u00b3\" names a device on Windows"},
      {{"con:"}, "zip: entry \"con:\" names a device on Windows"},
      {{"CON:x"}, "zip: entry \"CON:x\" names a device on Windows"},
      {{"nul:"}, "zip: entry \"nul:\" names a device on Windows"},
      {{"aux:.txt"}, "zip: entry \"aux:.txt\" names a device on Windows"},
      {{"CONOUT$:"}, "zip: entry \"CONOUT$:\" names a device on Windows"},
      // Windows would make the folder without the dot or blank, then miss it.
      {{"d /f"}, "zip: entry \"d /f\" has a folder name that ends in a dot or a blank, which Windows cannot hold"},
      {{"d../f"}, "zip: entry \"d../f\" has a folder name that ends in a dot or a blank, which Windows cannot hold"},
      // Ordinary archives: the same name twice replaces; names that only
      // look alike stay apart, and so does a tilde name beside a long one,
      // whose short name only the file system knows.
      {{"a/b.txt", "a/b.txt", "a/c.txt", "a/d.txt"}, ""},
      {{"console.txt", "com10", "lpt.txt", "auxiliary", "com\u2074", "lpt\u00b9\u00b9"}, ""},
      {{"stra\u00dfe.txt", "STRASSE.txt"}, ""},
      {{"\U00010428.txt", "\U00010400.txt"}, ""},  // outside the plane that NTFS folds
      {{"conf/application.properties", "conf/APPL~N2V.PRO"}, ""},
      {{"PROGRA~1/x", "Program Data/y"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<CentralEntry> entries;
    entries.reserve(c.names.size());
    for (const auto& n : c.names) entries.push_back(Named(n, kFlagUtf8));
    SCOPED_TRACE(c.names.front());
    auto r = Check(entries, PathFlavor::Windows);
    EXPECT_EQ(r ? std::string() : r.error().message, c.error);
    EXPECT_TRUE(Check(entries, PathFlavor::Posix));  // other systems keep them apart
  }
  // Two CP437 names that once both became "caf\uFFFD.txt" are two names.
  EXPECT_TRUE(Check({Named("caf\x82.txt"), Named("caf\x8a.txt")}, PathFlavor::Windows));
  auto bad = Check({Named("caf\x82.txt", kFlagUtf8)}, PathFlavor::Windows);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "zip: entry \"caf\\x82.txt\" is marked UTF-8 but its name is not");
}

}  // namespace
}  // namespace tarnwick::archive
