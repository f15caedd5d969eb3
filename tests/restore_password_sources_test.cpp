// Each password source reaches the login, with the program's version in the
// User-Agent, on every platform: the server refuses the login, so the run
// needs no database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "local_http_server.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

using ::testing::ElementsAre;

TEST(RestorePasswordSources, TheLoginCarriesThePasswordOfEachSource) {
  TempDir dir;
  WriteFile(dir / "dunmoor.pw", "from-file\r\n");
  // Owner only, as POSIX requires of it.
  std::filesystem::permissions(dir / "dunmoor.pw",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string file = NativePath((dir / "dunmoor.pw").string());
  const struct {
    const char* label;
    std::vector<std::string> flags;
    std::map<std::string, std::optional<std::string>> env;
    std::string stdinText;
    std::string password;
  } cases[] = {
      {"file", {"--dunmoor-password-file", file}, {}, "", "from-file"},
      {"standard input", {"--dunmoor-password-file", "-"}, {}, "from-stdin\n", "from-stdin"},
      {"environment", {}, {{"TARNWICK_DUNMOOR_PASSWORD", "from-env"}}, "", "from-env"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LocalHttpServer server([](const RecordedRequest&) { return Reply::With(401); });
    std::vector<std::string> args{"restore-agents",
                                  "--oracle-host",
                                  "db",
                                  "--oracle-user",
                                  "u",
                                  "--oracle-password",
                                  "o",
                                  "--oracle-service-name",
                                  "S",
                                  "--dunmoor-url",
                                  server.BaseUrl(),
                                  "--dunmoor-username",
                                  "admin"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ProcessOptions options;
    options.env = c.env;
    options.env.try_emplace("TARNWICK_DUNMOOR_PASSWORD", std::nullopt);
    options.stdinText = c.stdinText;

    ProcessResult r = RunTarnwick(args, options);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✖ Error connecting to Dunmoor: failed to get bearer token, status code: 401\n");
    std::vector<std::string> bodies;
    for (const RecordedRequest& request : server.Requests()) {
      bodies.push_back(request.body);
      EXPECT_EQ(request.Header("User-Agent"), std::string("tarnwick/") + TARNWICK_EXPECTED_VERSION);
    }
    EXPECT_THAT(bodies, ElementsAre(R"({"username":"admin","password":")" + c.password + "\"}"));
  }
}

}  // namespace
}  // namespace tarnwick::testing
