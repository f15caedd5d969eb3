#include "core/simple_upcase.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(SimpleUpcase, FoldsThePairsWindowsFileSystemsFold) {
  const std::pair<char32_t, char32_t> pairs[] = {
      {U'a', U'A'},           {U'\u00e9', U'\u00c9'}, {U'\u00ff', U'\u0178'}, {U'\u03ac', U'\u0386'},  // ά Ά
      {U'\u03cc', U'\u038c'},                                                                          // ό Ό
      {U'\u0491', U'\u0490'},                                                                          // ґ Ґ
      {U'\u04d9', U'\u04d8'},                                                                          // ә Ә
      {U'\u1ea1', U'\u1ea0'},                                                                          // ạ Ạ
      {U'\uff41', U'\uff21'},                                                                          // ａ Ａ
      {U'\u01c6', U'\u01c4'}, {U'\u01c5', U'\u01c4'},                                                  // ǆ ǅ Ǆ
      {U'\u0561', U'\u0531'},                                                                          // Armenian ա Ա
      {U'\u2170', U'\u2160'},                                                                          // ⅰ Ⅰ
      {U'\u24d0', U'\u24b6'},                                                                          // ⓐ Ⓐ
      {U'\u0451', U'\u0401'}, {U'\u0444', U'\u0424'},                                                  // Cyrillic
  };
  for (const auto& [lower, upper] : pairs) {
    EXPECT_EQ(SimpleUpcase(lower), upper) << static_cast<unsigned>(lower);
    EXPECT_EQ(SimpleUpcase(upper), upper) << static_cast<unsigned>(upper);
  }
  EXPECT_EQ(SimpleUpcase("stra\u00dfe \u03ac\u0491\u1ea1\uff41.Txt"), "STRA\u00dfE \u0386\u0490\u1ea0\uff21.TXT");
  EXPECT_EQ(SimpleUpcase("caf\x82"), "CAF\x82");  // bytes that are not UTF-8 stay
}

TEST(SimpleUpcase, LeavesWhatWindowsLeaves) {
  // No simple upper case (ß), no ASCII letter from a non-ASCII one (dotless
  // i, long s), nothing outside the Basic Multilingual Plane (Deseret).
  for (char32_t c : {U'\u00df', U'\u0131', U'\u017f', U'\U00010428', U'1', U'~', U'\u00b9'})
    EXPECT_EQ(SimpleUpcase(c), c) << static_cast<unsigned>(c);
}

TEST(SimpleUpcase, TheTableIsOrderedAndMapsWithinThePlane) {
  ASSERT_GT(kSimpleUpcase.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(kSimpleUpcase.begin(), kSimpleUpcase.end(),
                             [](const UpcasePair& a, const UpcasePair& b) { return a.from < b.from; }));
  EXPECT_TRUE(std::adjacent_find(kSimpleUpcase.begin(), kSimpleUpcase.end(),
                                 [](const auto& a, const auto& b) { return a.from == b.from; }) == kSimpleUpcase.end());
  EXPECT_TRUE(std::none_of(kSimpleUpcase.begin(), kSimpleUpcase.end(),
                           [](const UpcasePair& p) { return p.from == p.to || (p.from >= 0x80 && p.to < 0x80); }));
}

}  // namespace
}  // namespace tarnwick
