#include "commands/secret_arguments.h"

#include <gtest/gtest.h>

#include "cli/parser.h"
#include "commands/root.h"

namespace tarnwick::commands {
namespace {

// The arguments with the secret values the parse took starred, as the
// process list shows them. Most of these lines lack required flags: the
// parser reports what it took before it refused the line.
std::vector<std::string> Blanked(std::vector<std::string> args) {
  auto root = NewRootCommand();
  auto parsed = cli::ParseCommandLine(*root, args);
  StarSecretArguments(args, parsed ? parsed->secrets : parsed.error().secrets);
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
       {"restore-agents", "--oracle-password=s3cret", "--dunmoor-password="},
       {"restore-agents", "--oracle-password=******", "--dunmoor-password="}},
      {"given twice",
       {"restore-agents", "--dunmoor-password", "a", "--dunmoor-password=bb"},
       {"restore-agents", "--dunmoor-password", "*", "--dunmoor-password=**"}},
      {"URL password, even with @ / ? # in it",
       {"restore-agents", "--dunmoor-url", "https://admin:p@ss/w?r#d@dunmoor.example.com/x",
        "--dunmoor-url=http://u:v@h"},
       {"restore-agents", "--dunmoor-url", "https://admin:**********@dunmoor.example.com/x",
        "--dunmoor-url=http://u:*@h"}},
      {"URL without a password",
       {"restore-agents", "--dunmoor-url", "https://admin@h", "--dunmoor-url=https://h:8443/api"},
       {"restore-agents", "--dunmoor-url", "https://admin@h", "--dunmoor-url=https://h:8443/api"}},
      {"flag last on the line", {"restore-agents", "--oracle-password"}, {"restore-agents", "--oracle-password"}},
      {"after --",
       {"restore-agents", "--", "--oracle-password", "x"},
       {"restore-agents", "--", "--oracle-password", "x"}},
      {"other flags and look-alikes",
       {"restore-agents", "--oracle-passwordx=1", "--hours", "5"},
       {"restore-agents", "--oracle-passwordx=1", "--hours", "5"}},
      // The parser takes the second word as the user name: the password is
      // the fourth, and only it is starred.
      {"a flag taken as another's value",
       {"restore-agents", "--dunmoor-username", "--dunmoor-password", "--dunmoor-password", "TopSecret9"},
       {"restore-agents", "--dunmoor-username", "--dunmoor-password", "--dunmoor-password", "**********"}},
      {"a password that looks like a flag",
       {"restore-agents", "--oracle-password", "--hours", "--oracle-user", "--oracle-password"},
       {"restore-agents", "--oracle-password", "*******", "--oracle-user", "--oracle-password"}},
      {"flags before the command name",
       {"--dunmoor-password=x", "restore-agents", "--hours", "2", "--oracle-password", "pw"},
       {"--dunmoor-password=*", "restore-agents", "--hours", "2", "--oracle-password", "**"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Blanked(c.args), c.blanked);
  }
}

}  // namespace
}  // namespace tarnwick::commands
