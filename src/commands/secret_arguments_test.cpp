#include "commands/secret_arguments.h"

#include <gtest/gtest.h>

namespace tarnwick::commands {
namespace {

// The arguments with the secret ranges starred, as the process list shows them.
std::vector<std::string> Blanked(std::vector<std::string> args) {
  for (const ArgumentRange& r : SecretArgumentRanges(args)) args[r.argument].replace(r.offset, r.length, r.length, '*');
  return args;
}

TEST(SecretArguments, FindsEveryPasswordAndNothingElse) {
  using Args = std::vector<std::string>;
  struct Case {
    std::string name;
    Args args, blanked;
  };
  const Case cases[] = {
      {"separate words",
       {"restore-agents", "--oracle-password", "s3cret", "--dunmoor-password", "pw", "--oracle-user", "reader"},
       {"restore-agents", "--oracle-password", "******", "--dunmoor-password", "**", "--oracle-user", "reader"}},
      {"after an equals sign",
       {"--oracle-password=s3cret", "--dunmoor-password="},
       {"--oracle-password=******", "--dunmoor-password="}},
      {"given twice",
       {"--dunmoor-password", "a", "--dunmoor-password=bb"},
       {"--dunmoor-password", "*", "--dunmoor-password=**"}},
      {"URL password, even with @ / ? # in it",
       {"--dunmoor-url", "https://admin:p@ss/w?r#d@dunmoor.example.com/x", "--dunmoor-url=http://u:v@h"},
       {"--dunmoor-url", "https://admin:**********@dunmoor.example.com/x", "--dunmoor-url=http://u:*@h"}},
      {"URL without a password",
       {"--dunmoor-url", "https://admin@h", "--dunmoor-url=https://h:8443/api"},
       {"--dunmoor-url", "https://admin@h", "--dunmoor-url=https://h:8443/api"}},
      {"flag last on the line", {"--oracle-password"}, {"--oracle-password"}},
      {"after --", {"--", "--oracle-password", "x"}, {"--", "--oracle-password", "x"}},
      {"other flags and look-alikes",
       {"--oracle-passwordx=1", "--hours", "5"},
       {"--oracle-passwordx=1", "--hours", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Blanked(c.args), c.blanked);
  }
}

}  // namespace
}  // namespace tarnwick::commands
