#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

// The words as the positions spell them, and the line with the characters
// of the given word starred.
std::vector<std::u16string> Words(std::u16string_view line) {
  std::vector<std::u16string> words;
  for (const auto& positions : WindowsArgumentPositions(line)) {
    std::u16string word;
    for (std::size_t at : positions) word += line[at];
    words.push_back(word);
  }
  return words;
}

TEST(WindowsArgumentPositions, FollowsCommandLineToArgvW) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> words;
  } cases[] = {
      {u"prog a b", {u"a", u"b"}},
      {u"\"C:\\Program Files\\t.exe\" --x  \"a b\"\t c", {u"--x", u"a b", u"c"}},
      {u"p --oracle-password \"pa\\\"ss-word\"", {u"--oracle-password", u"pa\"ss-word"}},
      {u"p --oracle-password=ORC --oracle-user u", {u"--oracle-password=ORC", u"--oracle-user", u"u"}},
      {u"p a\\\\\"b c\" d", {u"a\\b c", u"d"}},
      {u"p a\\\\\\\"b", {u"a\\\"b"}},
      {u"p a\\b\\\\ \"\"", {u"a\\b\\\\", u""}},
      // A doubled quote inside quotes is a literal one and ends the quoting.
      {u"p \"a\"\"b\" c", {u"a\"b c"}},
      {u"p \"\"\"x\"\"\" y", {u"\"x\"", u"y"}},
      {u"p --k=\"a b\"c", {u"--k=a bc"}},
      {u"p", {}},
      {u"p   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    EXPECT_EQ(Words(c.line), c.words);
  }
}

}  // namespace
}  // namespace tarnwick
