/*
 * Checks that patterns are matched against whole names character by character, that a malformed
 * pattern fails whatever the name, and that directory lookups give paths in byte order. The first
 * two tests are tables run through MatchName and touch no files. The lookup tests build a small
 * tree in a temporary directory and compare FindByPattern's result with paths made from that same
 * directory.
 */
#include "archive/names/name_pattern.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace tarnwick::archive {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(NamePatternTest, MatchesLikeAShell) {
  const MatchCase cases[] = {
      {"*-dunmoor-*", "acme-dunmoor-4.2", true},
      {"*-dunmoor-*", "-dunmoor-", true},
      {"*-dunmoor-*", "acme-Dunmoor-4.2", false},  // case counts
      {"*-dunmoor-*", "dunmoor-4.2", false},
      {"dunmoor.jar", "dunmoor.jar", true},
      {"dunmoor.jar", "Dunmoor.jar", false},
      {"dunmoor.jar", "dunmoorxjar", false},  // a dot is a dot
      {"dunmoor-frontend-*.jar", "dunmoor-frontend-1.10.jar", true},
      {"dunmoor-frontend-*.jar", "dunmoor-frontend-.jar", true},
      {"dunmoor-frontend-*.jar", "dunmoor-frontend-1.10.jar.bak", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "abxbc", true},
      {"a*b*c", "abxbcx", false},
      {"**x", "aax", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "é", true},  // one character, two bytes
      {"??", "é", false},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "Bx", false},
      {"[^a-c]", "d", true},
      {"[^a-c]", "b", false},
      {"[^a-c]", "", false},
      {"[a-cx-z]", "y", true},
      {"[é-ü]", "ö", true},
      {"[z-a]", "m", false},  // a reversed range matches nothing
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"[?]", "?", true},
      {"a\\b", "a\\b", true},  // no escape character
      {"a\\*", "a\\xyz", true},
      {"[\\]", "\\", true},
      {"a]b", "a]b", true},  // a closing bracket outside a set is plain
  };
  for (const auto& c : cases) {
    auto r = MatchName(c.pattern, c.name);
    // The next line dereferences the result, so a failed one has to end the test here.
    ASSERT_TRUE(r.has_value()) << c.pattern;
    EXPECT_EQ(*r, c.matches) << "pattern " << c.pattern << " name " << c.name;
  }
}

// A set needs at least one item, and ']' and '-' cannot be items, so "[]a]" fails at its first
// ']'. "x*[a-" shows that the whole pattern is checked first: matching "a" would already give up
// at the x.
TEST(NamePatternTest, MalformedPatternsFailWhateverTheName) {
  for (const char* pattern : {"[", "a[", "[a", "[^", "[]", "[]a]", "[-a]", "[a-]", "[a-", "[^]", "x*[a-"}) {
    for (const char* name : {"", "a", "zzz"}) {
      auto r = MatchName(pattern, name);
      ASSERT_FALSE(r.has_value()) << pattern;
      EXPECT_EQ(r.error().message, "syntax error in pattern");
    }
  }
}

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

TEST(NamePatternTest, FindsThroughWildcardDirectoriesInByteOrder) {
  TempDir dir;
  WriteFile(dir / "b-dunmoor-2/dunmoor.jar", "");
  WriteFile(dir / "a-dunmoor-1/dunmoor.jar", "");
  WriteFile(dir / "Z-dunmoor-0/dunmoor.jar", "");  // upper case sorts first
  // The last element has no wildcard, but it is compared with the listing because another element
  // has one. This name is therefore left out even where the file system ignores case.
  WriteFile(dir / "c-dunmoor-3/Dunmoor.jar", "");
  WriteFile(dir / "d-DUNMOOR-4/dunmoor.jar", "");
  WriteFile(dir / "e-dunmoor-file", "");  // matches, but is no directory
  fs::create_directory(dir / "f-dunmoor-empty");

  auto r = FindByPattern(dir.path(), "*-dunmoor-*/dunmoor.jar");
  ASSERT_TRUE(r.has_value());
  std::vector<fs::path> want{dir / "Z-dunmoor-0/dunmoor.jar", dir / "a-dunmoor-1/dunmoor.jar",
                             dir / "b-dunmoor-2/dunmoor.jar"};
  EXPECT_EQ(*r, want);
}

TEST(NamePatternTest, PlainDirectoryPartIsOpenedDirectly) {
  TempDir dir;
  WriteFile(dir / "BOOT-INF/lib/dunmoor-frontend-1.9.jar", "");
  WriteFile(dir / "BOOT-INF/lib/dunmoor-frontend-1.10.jar", "");
  WriteFile(dir / "BOOT-INF/lib/dunmoor-core-1.0.jar", "");
  auto r = FindByPattern(dir.path(), "BOOT-INF/lib/dunmoor-frontend-*.jar");
  ASSERT_TRUE(r.has_value());
  // Byte order, not version order: after "1." the '1' of 1.10 sorts before the '9' of 1.9.
  std::vector<fs::path> want{dir / "BOOT-INF/lib/dunmoor-frontend-1.10.jar",
                             dir / "BOOT-INF/lib/dunmoor-frontend-1.9.jar"};
  EXPECT_EQ(*r, want);

  auto none = FindByPattern(dir / "missing", "BOOT-INF/lib/dunmoor-frontend-*.jar");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(NamePatternTest, BaseWithWildcardCharactersIsNotMatched) {
  TempDir dir;
  // The unclosed '[' would be a syntax error if the base were read as part of the pattern.
  WriteFile(dir / "odd[dir/BOOT-INF/lib/dunmoor-frontend-1.jar", "");
  auto r = FindByPattern(dir / "odd[dir", "BOOT-INF/lib/dunmoor-frontend-*.jar");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
}

TEST(NamePatternTest, FindReportsMalformedPatterns) {
  TempDir dir;
  // There is no x in the empty directory, so the error has to come from checking the pattern
  // before any lookup.
  auto r = FindByPattern(dir.path(), "x/[a-");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "syntax error in pattern");
}

}  // namespace
}  // namespace tarnwick::archive
