#include "commands/instance_ids.h"

#include <gtest/gtest.h>

namespace tarnwick::commands {
namespace {

TEST(InstanceIds, ReadsWholeNumbersSeparatedByCommas) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"101", {101}},
      {"101,102,107", {101, 102, 107}},
      {" 101 , 102", {101, 102}},
      {"7,7,3", {7, 3}},
      {"-1,9223372036854775807", {-1, 9223372036854775807}},
  };
  for (const Case& c : cases) {
    Result<std::vector<std::int64_t>> ids = ParseInstanceIds(c.text);
    ASSERT_TRUE(ids) << c.text << ": " << ids.error().message;
    EXPECT_EQ(*ids, c.ids) << c.text;
  }
}

TEST(InstanceIds, RefusesWhatIsNotAnId) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"", "\"\""},
      {"101,", "\"\""},
      {"web-1", "\"web-1\""},
      {"101,1e3", "\"1e3\""},
      {"0x10", "\"0x10\""},
      {"+5", "\"+5\""},
      {"1 2", "\"1 2\""},
      {"9223372036854775808", "\"9223372036854775808\""},
      {"10\x1b[2J", "\"10\\x1b[2J\""},
  };
  for (const Case& c : cases) {
    Result<std::vector<std::int64_t>> ids = ParseInstanceIds(c.text);
    ASSERT_FALSE(ids) << c.text;
    EXPECT_EQ(ids.error().message, std::string("the value of --only holds ") + c.shown +
                                       ", which is not an instance id; give whole numbers separated by commas");
  }
}

}  // namespace
}  // namespace tarnwick::commands
