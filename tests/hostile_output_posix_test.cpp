// Outside text that tries to drive the operator's terminal, and outputs that
// go away mid-run: the binary end to end with a hostile archive, a hostile
// management server and hostile database rows (the fake Oracle client).
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "fake_oracle.h"
#include "interactive_process.h"
#include "local_http_server.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// No byte that starts a terminal sequence or breaks a line, other than the
// line feeds that end lines.
void ExpectNoControlCharacters(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
              static_cast<unsigned char>(text[i + 1]) >= 0x80;
    EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F || c1) << "byte " << i << " of: " << text;
  }
}

void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A stored (uncompressed) archive of regular files.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out, central;
  for (const auto& [name, data] : files) {
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    const std::uint64_t offset = out.size();
    PutLe(out, 0x04034B50, 4);
    PutLe(out, 20, 2), PutLe(out, 0, 2), PutLe(out, 0, 2), PutLe(out, 0, 2), PutLe(out, 0x21, 2);
    PutLe(out, crc, 4), PutLe(out, data.size(), 4), PutLe(out, data.size(), 4);
    PutLe(out, name.size(), 2), PutLe(out, 0, 2);
    out += name + data;
    PutLe(central, 0x02014B50, 4);
    PutLe(central, 0x0314, 2), PutLe(central, 20, 2), PutLe(central, 0, 2), PutLe(central, 0, 2);
    PutLe(central, 0, 2), PutLe(central, 0x21, 2);
    PutLe(central, crc, 4), PutLe(central, data.size(), 4), PutLe(central, data.size(), 4);
    PutLe(central, name.size(), 2), PutLe(central, 0, 2), PutLe(central, 0, 2), PutLe(central, 0, 2);
    PutLe(central, 0, 2), PutLe(central, 0100644u << 16, 4), PutLe(central, offset, 4);
    central += name;
  }
  const std::uint64_t centralOffset = out.size();
  out += central;
  PutLe(out, 0x06054B50, 4);
  PutLe(out, 0, 2), PutLe(out, 0, 2), PutLe(out, files.size(), 2), PutLe(out, files.size(), 2);
  PutLe(out, central.size(), 4), PutLe(out, centralOffset, 4), PutLe(out, 0, 2);
  return out;
}

const std::string kEvil =
    "evil\x1b]0;pwned\x07\r\n\xE2\x9C\x93 forged\x1b[2J\xC2\x9B"
    "1m\xC0\x8A";
const std::string kEvilShown = "evil\\x1b]0;pwned\\x07\\r\\n\xE2\x9C\x93 forged\\x1b[2J\\u009b1m\\xc0\\x8a";

TEST(HostileOutput, ArchiveEntryNameInAFailureLine) {
  TempDir dir, tmp;
  // The second entry needs the first, a file, as its directory.
  WriteFile(dir / "dist.zip", StoredZip({{kEvil, "x"}, {kEvil + "/child", "y"}}));
  ProcessOptions options;
  options.env["TMPDIR"] = tmp.path().string();

  ProcessResult r = RunTarnwick({"theme", "update", "--jar-path", (dir / "dist.zip").string()}, options);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Unzipping Dunmoor Dedicated .zip file...\n");
  EXPECT_THAT(r.err, ::testing::StartsWith("✖ Error unzipping zip file: "));
  EXPECT_THAT(r.err, HasSubstr(kEvilShown));
  // The failure line, and the one after it naming the kept working directory.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_THAT(r.err.substr(r.err.find('\n') + 1), ::testing::StartsWith("The working directories are kept: "));
  ExpectNoControlCharacters(r.err);
}

TEST(HostileOutput, JarPathInAFailureLine) {
  TempDir dir;
  ProcessResult r = RunTarnwick({"theme", "update", "--jar-path", (dir / kEvil).string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(kEvilShown + "'): No such file or directory\n"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  ExpectNoControlCharacters(r.err);
}

// Agent rows whose names and aliases are made to forge lines, and whose
// applications come back from the server with names of the same kind.
std::string HostileSchema(int agents) {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  const std::string recently = std::to_string((now.count() - 60) * 1000);
  std::string sql = R"sql(
    CREATE TABLE INSTANCE (INSTANCE_ID NUMBER, NAME VARCHAR2(255), ALIAS_NAME VARCHAR2(255), DELETED NUMBER,
                           APPLICATION_ID NUMBER);
    CREATE TABLE INSTANCE_HISTORY (NAME VARCHAR2(255), APPLICATION_ID NUMBER, REV NUMBER);
    CREATE TABLE REVINFO (REV_ID NUMBER, REV_TIMESTAMP NUMBER);
  )sql";
  for (int i = 0; i < agents; ++i) {
    const std::string id = std::to_string(100 + i), name = "'n" + id + "'";
    // SQLite's char() puts the control characters into the row.
    const std::string alias = "'a" + id + "' || char(27) || ']0;x' || char(7) || char(13) || char(10) || 'forged'";
    sql +=
        "INSERT INTO INSTANCE VALUES (" + id + ", " + name + ", " + alias + ", " + std::to_string(i % 2) + ", NULL);\n";
    sql += "INSERT INTO INSTANCE_HISTORY VALUES (" + name + ", 10, " + std::to_string(2 * i + 1) + "), (" + name +
           ", NULL, " + std::to_string(2 * i + 2) + ");\n";
    sql += "INSERT INTO REVINFO VALUES (" + std::to_string(2 * i + 2) + ", " + recently + ");\n";
  }
  return sql;
}

Reply HostileDunmoor(const RecordedRequest& r) {
  if (r.method == "POST" && r.target == "/api/auth/login") return Reply::With(200, "tok-1");
  if (r.method == "GET" && r.target == "/api/applications")
    return Reply::With(200, R"([{"id":10,"name":"Pay\u001b[2J\r\nments"}])", "application/json");
  if (r.method == "PUT" && r.target.starts_with("/api/instances/")) return Reply::With(200);
  return Reply::With(404);
}

std::vector<std::string> RestoreArgs(const LocalHttpServer& server, bool execute) {
  std::vector<std::string> args{"restore-agents", "--oracle-host",      "db.example.com", "--oracle-user",
                                "reader",         "--oracle-password",  "oracle-secret",  "--oracle-service-name",
                                "ORCL",           "--dunmoor-url",      server.BaseUrl(), "--dunmoor-username",
                                "admin",          "--dunmoor-password", "dunmoor-secret"};
  if (execute) args.push_back("--execute");
  return args;
}

std::map<std::string, std::optional<std::string>> OracleEnvironment(const FakeOracle& oracle) {
  auto env = oracle.Environment();
  env["LD_LIBRARY_PATH"] = FakeOracle::LibraryDir().string();
  return env;
}

TEST(HostileOutput, ServerAndDatabaseTextInTheReport) {
  FakeOracle oracle(HostileSchema(1));
  LocalHttpServer server(HostileDunmoor);
  ProcessOptions options;
  options.env = OracleEnvironment(oracle);

  ProcessResult r = RunTarnwick(RestoreArgs(server, true), options);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  - Name: a100\\x1b]0;x\\x07\\r\\nforged (n100)\n"));
  EXPECT_THAT(r.out, HasSubstr("    Previous Application assignment: Pay\\x1b[2J\\r\\nments\n"));
  EXPECT_THAT(r.out, HasSubstr("✓ Successfully restored agent 'a100\\x1b]0;x\\x07\\r\\nforged' to Application "
                               "'Pay\\x1b[2J\\r\\nments'\n"));
  ExpectNoControlCharacters(r.out);
  ExpectNoControlCharacters(r.err);
}

TEST(HostileOutput, AClosedStandardOutputDoesNotStopTheRestore) {
  constexpr int kAgents = 40;
  FakeOracle oracle(HostileSchema(kAgents));
  LocalHttpServer server(HostileDunmoor);
  InteractiveProcess run(TARNWICK_BINARY, RestoreArgs(server, true), OracleEnvironment(oracle));
  ASSERT_TRUE(run.WaitForOutput("✓ All options provided.\n"));
  run.CloseOutput();  // as `| head -1` does after its line

  ProcessResult r = run.Finish();

  EXPECT_EQ(r.status, 0) << r.err;
  int puts = 0;
  for (const RecordedRequest& request : server.Requests()) puts += request.method == "PUT";
  // Deleted agents take two requests, unassigned ones one.
  EXPECT_EQ(puts, kAgents + kAgents / 2);
}

std::string CommandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostileOutput, PasswordsLeaveTheProcessList) {
  // The login never answers, so the run sits in its first request while the
  // test reads its command line.
  LocalHttpServer server([](const RecordedRequest&) { return Reply::Hang(); });
  std::vector<std::string> args = RestoreArgs(server, false);
  args[10] = "http://admin:url-secret@127.0.0.1:" + std::to_string(server.Port());
  InteractiveProcess run(TARNWICK_BINARY, args);
  ASSERT_TRUE(run.WaitForOutput("✓ All options provided.\n"));

  const std::string cmdline = CommandLineOf(run.Pid());

  EXPECT_THAT(cmdline, HasSubstr("--oracle-user"));
  for (const char* secret : {"oracle-secret", "dunmoor-secret", "url-secret"}) {
    EXPECT_THAT(cmdline, Not(HasSubstr(secret)));
  }
  EXPECT_THAT(cmdline, HasSubstr("http://admin:**********@127.0.0.1:"));
}

TEST(HostileOutput, OnlyTheWordsTakenAsPasswordsLeaveTheProcessList) {
  using namespace std::string_literals;
  LocalHttpServer server([](const RecordedRequest&) { return Reply::Hang(); });
  // The parser takes "--dunmoor-password" as the user name and TopSecret9
  // as the password.
  std::vector<std::string> args{"restore-agents",
                                "--oracle-host",
                                "db",
                                "--oracle-user",
                                "reader",
                                "--oracle-password=pa\"ss-word",
                                "--oracle-service-name",
                                "ORCL",
                                "--dunmoor-url",
                                server.BaseUrl(),
                                "--dunmoor-username",
                                "--dunmoor-password",
                                "--dunmoor-password",
                                "TopSecret9"};
  InteractiveProcess run(TARNWICK_BINARY, args);
  ASSERT_TRUE(run.WaitForOutput("✓ All options provided.\n"));

  const std::string cmdline = CommandLineOf(run.Pid());

  EXPECT_THAT(cmdline, Not(HasSubstr("TopSecret9")));
  EXPECT_THAT(cmdline, Not(HasSubstr("ss-word")));
  EXPECT_THAT(cmdline, HasSubstr("--oracle-password=**********\0"s));
  EXPECT_THAT(cmdline, HasSubstr("--dunmoor-username\0--dunmoor-password\0--dunmoor-password\0**********"s));
  EXPECT_THAT(cmdline, HasSubstr("--oracle-user\0reader\0"s));
}

TEST(HostileOutput, AnInterruptedExecuteSaysWhereItStopped) {
  FakeOracle oracle(HostileSchema(4));
  // Agent 100 is restored; the undelete of agent 101 never answers.
  LocalHttpServer server([](const RecordedRequest& r) {
    if (r.method == "PUT" && r.target == "/api/instances/101") return Reply::Hang();
    return HostileDunmoor(r);
  });
  InteractiveProcess run(TARNWICK_BINARY, RestoreArgs(server, true), OracleEnvironment(oracle));
  ASSERT_TRUE(run.WaitForOutput("✓ Successfully restored agent"));
  for (int i = 0; i < 6000 && server.Requests().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(run.Pid(), SIGINT);

  ProcessResult r = run.Finish();

  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_THAT(r.err, HasSubstr("✖ Interrupted while restoring agent 101 ("));
  EXPECT_THAT(r.err, HasSubstr("✖ Interrupted by SIGINT; no further request was sent.\n"
                               "✖ Not every agent was restored: 1 restored, 1 failed, 2 not attempted.\n"));
  EXPECT_THAT(r.out, HasSubstr("\n✓ Restored 1 unassigned and 0 deleted Agents.\n"));
  int puts = 0;
  for (const RecordedRequest& request : server.Requests()) puts += request.method == "PUT";
  EXPECT_EQ(puts, 2);
}

TEST(HostileOutput, AnInternationalHostNameIsConvertedInAUtf8Locale) {
  ProcessOptions options;
  options.env["LC_ALL"] = "C.UTF-8";
  std::vector<std::string> args{"restore-agents",
                                "--oracle-host",
                                "db",
                                "--oracle-user",
                                "u",
                                "--oracle-password",
                                "p",
                                "--oracle-service-name",
                                "S",
                                "--dunmoor-url",
                                "http://b\u00fccher.invalid:1",
                                "--dunmoor-username",
                                "u",
                                "--dunmoor-password",
                                "p"};
  ProcessResult r = RunTarnwick(args, options);
  EXPECT_EQ(r.status, 1);
  // The name reaches the resolver, punycoded; it is not refused as malformed.
  EXPECT_THAT(r.err, Not(HasSubstr("illegal")));
  EXPECT_THAT(r.err, HasSubstr("resolve"));
}

}  // namespace
}  // namespace tarnwick::testing
