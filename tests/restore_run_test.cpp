// The restore-agents run end to end: a real local management server, the
// fake database, a capturing console.
#include "commands/restore_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <nlohmann/json.hpp>

#include "api/dunmoor_api.h"
#include "capture_console.h"
#include "fake_database.h"
#include "http/client.h"
#include "local_http_server.h"
#include "platform/host.h"
#include "platform/interrupt.h"
#include "test_util.h"

namespace tarnwick::commands {
namespace {

using testing::AgentSchema;
using testing::CaptureConsole;
using testing::FakeDatabase;
using testing::LocalHttpServer;
using testing::ReadFile;
using testing::RecordedQuery;
using testing::RecordedRequest;
using testing::Reply;
using testing::Table;
using testing::TempDir;
using testing::WriteFile;

constexpr std::int64_t T = 1'700'000'000;  // the run's "now", in seconds

std::string Ms(std::int64_t seconds) { return std::to_string(seconds * 1000); }

// Whether the line matches the pattern, where each '*' stands for any run
// of characters (a transport text that differs between HTTP libraries).
bool Glob(std::string_view pattern, std::string_view line) {
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == line;
  if (!line.starts_with(pattern.substr(0, star))) return false;
  std::string_view rest = pattern.substr(star + 1);
  for (size_t from = star; from <= line.size(); ++from) {
    if (Glob(rest, line.substr(from))) return true;
  }
  return false;
}

// The text's lines against the patterns, one for one.
::testing::AssertionResult LinesMatch(const std::string& text, const std::vector<std::string>& patterns) {
  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  for (size_t i = 0; i < std::max(lines.size(), patterns.size()); ++i) {
    if (i >= lines.size() || i >= patterns.size() || !Glob(patterns[i], lines[i]))
      return ::testing::AssertionFailure()
             << "line " << i + 1 << " of:\n"
             << text << "does not match: " << (i < patterns.size() ? patterns[i] : "(no more lines)");
  }
  return ::testing::AssertionSuccess();
}

// Hands the run a database that the test keeps, so its statements can be
// inspected afterwards.
class Borrowed final : public db::Database {
 public:
  explicit Borrowed(db::Database& target) : target_(target) {}
  Result<std::unique_ptr<db::Rows>> Query(std::string_view sql, std::span<const db::Param> params) override {
    return target_.Query(sql, params);
  }

 private:
  db::Database& target_;
};

// A management server: login with the expected credentials gives "tok-1";
// instance calls answer with the status set for "<id> undelete" or
// "<id> assign", 200 otherwise.
struct FakeDunmoor {
  std::string applications =
      R"([{"id":10,"name":"Payments"},{"id":11,"name":"Legacy"},{"id":10,"name":"Shadow"},{"id":12,"name":"Billing"}])";
  int loginStatus = 200;
  std::string token = "tok-1";
  std::map<std::string, int> instanceStatus;
  // "<id> undelete" or "<id> assign" answered with a redirect to "/moved",
  // whose every answer is 200.
  std::map<std::string, Reply> instanceReply;

  Reply Answer(const RecordedRequest& r) const {
    if (r.method == "POST" && r.target == "/api/auth/login") {
      if (r.body != api::LoginBody("admin", "dunmoor-secret")) return Reply::With(401);
      return Reply::With(loginStatus, token);
    }
    if (r.target == "/moved") return Reply::With(200);
    if (r.method == "GET" && r.target == "/api/applications") return Reply::With(200, applications, "application/json");
    if (r.method == "PUT" && r.target.starts_with("/api/instances/")) {
      std::string key = r.target.substr(15) + (r.body.find("undelete") != std::string::npos ? " undelete" : " assign");
      if (auto reply = instanceReply.find(key); reply != instanceReply.end()) return reply->second;
      auto found = instanceStatus.find(key);
      return Reply::With(found == instanceStatus.end() ? 200 : found->second);
    }
    return Reply::With(404);
  }
};

AgentSchema MixedAgents() {
  AgentSchema s;
  s.instances = {
      {"101", "a1b2", "web-1", "1"},     // deleted ten minutes ago, application 10 (listed twice)
      {"102", "db-1", "db-1", "0"},      // moved from 11 to 12, then unassigned a minute ago
      {"103", "old", "old-alias", "0"},  // unassigned five hours ago
      {"104", "ghost", "ghost", "1"},    // never had an application
      {"105", "orphan", "orph", "2"},    // its application 99 no longer exists
      {"106", "n6", "gone-6", "1"},     {"107", "n7", "gone-7", "1"},
  };
  s.history = {
      {"a1b2", "10", "5"}, {"a1b2", {}, "6"}, {"db-1", "11", "7"},   {"db-1", "12", "8"}, {"db-1", {}, "9"},
      {"old", "10", "3"},  {"old", {}, "4"},  {"orphan", "99", "1"}, {"orphan", {}, "2"}, {"db-1", {}, "12"},
      {"n6", "12", "13"},  {"n6", {}, "14"},  {"n7", "10", "15"},    {"n7", {}, "16"},    {"ghost", {}, "17"},
  };
  s.revinfo = {{6, Ms(T - 600)}, {9, Ms(T - 60)},    {12, Ms(T - 7200)}, {4, Ms(T - 5 * 3600)},
               {2, Ms(T - 1)},   {14, Ms(T - 1800)}, {16, Ms(T - 100)},  {17, Ms(T - 10)}};
  return s;
}

class RestoreRun : public ::testing::Test {
 public:
  void SetUp() override {
    settings.hours = 1;
    settings.oracle = db::ConnectParams{"db.local", 1522, "ORCL", "reader", "oracle-secret"};
    settings.dunmoorUrl = server.BaseUrl();
    settings.dunmoorUsername = "admin";
    settings.dunmoorPassword = "dunmoor-secret";
  }

  int Run() {
    RestoreEnvironment environment{
        [this](db::ConnectParams&& params) -> Result<std::unique_ptr<db::Database>> {
          opened.push_back(params);
          if (onOpen) onOpen();
          if (openError) return Fail(*openError);
          return std::make_unique<Borrowed>(database);
        },
        [] { return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(T)); },
        console,
        [this] { return interrupted ? interrupted() : 0; },
        [this](std::chrono::milliseconds delay) {
          waits.push_back(delay);
          return onWait ? onWait() : true;
        },
        httpSettings};
    // The run wipes the passwords it was given; each run gets its own copy.
    RestoreSettings given = settings;
    int status = RunRestore(given, environment);
    EXPECT_EQ(given.dunmoorPassword, "");
    for (const char* secret : {"dunmoor-secret", "oracle-secret"}) {
      EXPECT_EQ(console.both.find(secret), std::string::npos) << secret;
    }
    return status;
  }

  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    for (const RecordedRequest& r : server.Requests()) {
      std::string line = r.method + " " + r.target;
      if (r.method == "PUT") line += " " + r.body;
      if (r.method != "POST") {
        EXPECT_EQ(r.Header("Authorization"), "Bearer tok-1") << line;
      }
      lines.push_back(line);
    }
    return lines;
  }

  FakeDunmoor dunmoor;
  LocalHttpServer server{[this](const RecordedRequest& r) { return dunmoor.Answer(r); }};
  AgentSchema schema = MixedAgents();
  std::function<Result<Table>(const RecordedQuery&)> answer = [this](const RecordedQuery& q) {
    return schema.Answer(q);
  };
  FakeDatabase database{[this](const RecordedQuery& q) { return answer(q); }};
  std::optional<std::string> openError;
  std::function<void()> onOpen;  // when the run opens the database: after the login and the applications
  std::vector<db::ConnectParams> opened;
  RestoreSettings settings;
  CaptureConsole console;
  std::function<int()> interrupted;
  std::function<bool()> onWait;
  std::vector<std::chrono::milliseconds> waits;
  // The run's HTTP settings; a case changes what it needs.
  http::ClientSettings httpSettings{{std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)}};
};

const char* const kReport =
    "✓ All options provided.\n"
    "✓ Connected to Dunmoor with username and password.\n"
    "✓ Connected to Oracle Database.\n"
    "✓ Total unassigned and deleted Agents in Dunmoor: 7\n"
    "  - Deleted agents: 4\n"
    "  - Unassigned agents: 3\n"
    "✓ Looking back 1 hour(s) for unassigned and deleted agents.\n"
    "✓ Total Agents without an Application assigned in the last 1 hour(s): 5\n"
    "  - Deleted agents: 3\n"
    "  - Unassigned agents: 2\n"
    "✓ Agents to restore:\n"
    "  - Name: web-1 (a1b2)\n"
    "    Status: Deleted\n"
    "    Previous Application assignment: Payments\n"
    "  - Name: db-1\n"
    "    Status: Unassigned\n"
    "    Previous Application assignment: Billing\n"
    "  - Name: orph (orphan)\n"
    "    Status: Unassigned\n"
    "    Previous Application assignment: Application is not available in the Dunmoor. It was deleted\n"
    "  - Name: gone-6 (n6)\n"
    "    Status: Deleted\n"
    "    Previous Application assignment: Billing\n"
    "  - Name: gone-7 (n7)\n"
    "    Status: Deleted\n"
    "    Previous Application assignment: Payments\n";

TEST_F(RestoreRun, DryRunListsTheAgentsAndChangesNothing) {
  EXPECT_EQ(Run(), 0);
#if defined(__linux__)
  // The run holds passwords: no core dump may be written of it.
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
#endif
  EXPECT_EQ(console.out, std::string(kReport) +
                             "Stopping here. Dry-run mode enabled. Run this again with --execute flag to restore the "
                             "Agents.\n");
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(Requests(), (std::vector<std::string>{"POST /api/auth/login", "GET /api/applications"}));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].host, "db.local");
  EXPECT_EQ(opened[0].port, 1522);
  EXPECT_EQ(opened[0].serviceName, "ORCL");
  EXPECT_EQ(opened[0].user, "reader");
  EXPECT_EQ(opened[0].password, "oracle-secret");
  EXPECT_EQ(database.Overlaps(), 0);
  // The agent without history is left out after its first statement; the
  // others run all three.
  EXPECT_EQ(database.Queries().size(), 1u + 6 * 3 + 1);
}

TEST_F(RestoreRun, ExecuteGoesOnAfterFailedAgentsAndEndsWithTheCounts) {
  settings.execute = true;
  dunmoor.instanceStatus = {{"101 assign", 500}, {"107 undelete", 404}};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(console.out, std::string(kReport) +
                             "✓ Successfully restored agent 'db-1' to Application 'Billing'\n"
                             "Skipping restoration of Agent orph because the previous application with ID 99 is not "
                             "available in the Dunmoor.\n"
                             "✓ Successfully restored agent 'gone-6' to Application 'Billing'\n"
                             "\n"
                             "✓ Done\n"
                             "\n"
                             "✓ Restored 1 unassigned and 1 deleted Agents.\n");
  EXPECT_EQ(console.err,
            "✖ Error restoring agent 101: failed to restore agent 101, status code: 500\n"
            "✖ Agent 101 (web-1) was undeleted but not assigned to Application 'Payments'; it is now unassigned.\n"
            "✖ Error restoring agent 107: failed to restore agent 107, status code: 404\n"
            "✖ Not every agent was restored: 2 restored, 2 failed, 1 not attempted.\n");
  EXPECT_NE(console.both.find("Payments\n✖ Error restoring agent 101: failed to restore agent 101, status code: 500\n"
                              "✖ Agent 101 (web-1) was undeleted"),
            std::string::npos);
  EXPECT_TRUE(
      console.both.ends_with("✓ Restored 1 unassigned and 1 deleted Agents.\n✖ Not every agent was restored: "
                             "2 restored, 2 failed, 1 not attempted.\n"));
  EXPECT_EQ(Requests(), (std::vector<std::string>{
                            "POST /api/auth/login",
                            "GET /api/applications",
                            "PUT /api/instances/101 {\"applicationId\":null,\"undelete\":true}",
                            "PUT /api/instances/101 {\"applicationId\":10}",
                            "PUT /api/instances/102 {\"applicationId\":12}",
                            "PUT /api/instances/106 {\"applicationId\":null,\"undelete\":true}",
                            "PUT /api/instances/106 {\"applicationId\":12}",
                            "PUT /api/instances/107 {\"applicationId\":null,\"undelete\":true}",
                        }));
}

TEST_F(RestoreRun, WithoutApplicationsEveryAgentIsSkipped) {
  settings.execute = true;
  dunmoor.applications = "null";
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(console.out.ends_with(
      "Skipping restoration of Agent gone-7 because the previous application with ID 10 is not available in the "
      "Dunmoor.\n\n✓ Done\n\n✓ Restored 0 unassigned and 0 deleted Agents.\n"))
      << console.out;
  EXPECT_EQ(console.err, "✖ Not every agent was restored: 0 restored, 0 failed, 5 not attempted.\n");
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(RestoreRun, ExecuteWithEveryAgentRestoredEndsWithStatusZero) {
  settings.execute = true;
  dunmoor.applications = R"([{"id":10,"name":"Payments"},{"id":12,"name":"Billing"},{"id":99,"name":"Orphanage"}])";
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(
      console.out.ends_with("    Previous Application assignment: Payments\n"
                            "✓ Successfully restored agent 'web-1' to Application 'Payments'\n"
                            "✓ Successfully restored agent 'db-1' to Application 'Billing'\n"
                            "✓ Successfully restored agent 'orph' to Application 'Orphanage'\n"
                            "✓ Successfully restored agent 'gone-6' to Application 'Billing'\n"
                            "✓ Successfully restored agent 'gone-7' to Application 'Payments'\n"
                            "\n✓ Done\n\n✓ Restored 2 unassigned and 3 deleted Agents.\n"))
      << console.out;
  EXPECT_EQ(console.err, "");
}

TEST_F(RestoreRun, RefusedCredentialsStopTheRunAtOnce) {
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    settings.execute = true;
    console = CaptureConsole();
    dunmoor.instanceStatus = {{"102 assign", status}};
    const std::size_t before = server.Requests().size();
    EXPECT_EQ(Run(), 1);
    const std::string code = std::to_string(status);
    EXPECT_EQ(console.err, "✖ Error restoring agent 102: failed to restore agent 102, status code: " + code +
                               "\n"
                               "✖ Stopping: the server refused the credentials (status code " +
                               code +
                               "); check --dunmoor-username and --dunmoor-password. The remaining agents were not "
                               "attempted.\n"
                               "✖ Not every agent was restored: 1 restored, 1 failed, 3 not attempted.\n");
    EXPECT_TRUE(console.out.ends_with("'Payments'\n\n✓ Restored 0 unassigned and 1 deleted Agents.\n")) << console.out;
    // Login, applications, 101's two calls and 102's one: nothing after.
    EXPECT_EQ(server.Requests().size() - before, 5u);
  }
}

TEST_F(RestoreRun, ThreeTransportFailuresInARowStopTheRun) {
  // The server that answered the login and the applications is gone by the
  // time of the first PUT: nothing reaches it.
  std::optional<LocalHttpServer> doomed;
  doomed.emplace([this](const RecordedRequest& r) { return dunmoor.Answer(r); });
  settings.dunmoorUrl = doomed->BaseUrl();
  onOpen = [&] { doomed.reset(); };
  settings.execute = true;
  EXPECT_EQ(Run(), 1);
  const std::string base = settings.dunmoorUrl;
  const std::string stop =
      "✖ Stopping: 3 requests in a row did not reach the server; check --dunmoor-url and the network. The "
      "remaining agents were not attempted.";
  EXPECT_TRUE(LinesMatch(console.err, {"✖ Error restoring agent 101: PUT \"" + base + "/api/instances/101\": *",
                                       "✖ Error restoring agent 102: PUT \"" + base + "/api/instances/102\": *",
                                       "✖ Error restoring agent 106: PUT \"" + base + "/api/instances/106\": *", stop,
                                       "✖ Not every agent was restored: 0 restored, 3 failed, 2 not attempted."}));
  EXPECT_EQ(console.err.find("outcome unknown"), std::string::npos) << console.err;
}

TEST_F(RestoreRun, BusyAnswersWithRetryAfterAreRetried) {
  settings.execute = true;
  std::map<std::string, int> seen;
  // Seconds, an HTTP date 7 s after the run's "now", a wait past the
  // bound, and none at all.
  server.SetResponder([&](const RecordedRequest& r) {
    if (r.method != "PUT") return dunmoor.Answer(r);
    const int n = seen[r.target + r.body]++;
    Reply busy = Reply::With(429);
    if (r.target == "/api/instances/101" && r.body.find("undelete") != std::string::npos && n < 2) {
      busy.headers.emplace_back("Retry-After", "2");
      return busy;
    }
    if (r.target == "/api/instances/102" && n == 0) {
      busy.status = 503;
      busy.headers.emplace_back("Retry-After", "Tue, 14 Nov 2023 22:13:27 GMT");
      return busy;
    }
    if (r.target == "/api/instances/106") {
      busy.headers.emplace_back("Retry-After", "61");
      return busy;
    }
    if (r.target == "/api/instances/107" && r.body.find("undelete") != std::string::npos) return busy;
    return dunmoor.Answer(r);
  });
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(2),
                                                           std::chrono::seconds(7)}));
  EXPECT_EQ(console.err,
            "✖ Error restoring agent 106: failed to restore agent 106, status code: 429\n"
            "✖ Error restoring agent 107: failed to restore agent 107, status code: 429\n"
            "✖ Not every agent was restored: 2 restored, 2 failed, 1 not attempted.\n");
  EXPECT_EQ(seen["/api/instances/101{\"applicationId\":null,\"undelete\":true}"], 3);
  EXPECT_EQ(seen["/api/instances/106{\"applicationId\":null,\"undelete\":true}"], 1);
}

TEST_F(RestoreRun, RetriesStopAtThreeAndSixtySecondsInAll) {
  settings.execute = true;
  dunmoor.applications = R"([{"id":10,"name":"Payments"},{"id":12,"name":"Billing"}])";
  server.SetResponder([&](const RecordedRequest& r) {
    if (r.method != "PUT") return dunmoor.Answer(r);
    Reply busy = Reply::With(503);
    busy.headers.emplace_back("Retry-After", "9");
    return busy;
  });
  EXPECT_EQ(Run(), 1);
  // Agent 101: three retries (27 s); 102: three more (54 s); 106: none,
  // 9 s more would pass 60.
  EXPECT_EQ(waits.size(), 6u);
  std::size_t puts = 0;
  for (const RecordedRequest& r : server.Requests()) puts += r.method == "PUT";
  EXPECT_EQ(puts, 4u + 4u + 1u + 1u);
}

TEST(RetryAfter, SecondsOrAnHttpDate) {
  const auto now = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(T));
  using std::chrono::milliseconds;
  EXPECT_EQ(RetryAfterDelay("0", now), milliseconds(0));
  EXPECT_EQ(RetryAfterDelay("120", now), milliseconds(120'000));
  // T is Tue, 14 Nov 2023 22:13:20 GMT.
  EXPECT_EQ(RetryAfterDelay("Tue, 14 Nov 2023 22:13:30 GMT", now), milliseconds(10'000));
  EXPECT_EQ(RetryAfterDelay("Tue, 14 Nov 2023 22:13:00 GMT", now), milliseconds(0));
  // The two obsolete forms a recipient must still accept: RFC 850, whose
  // two-digit year is the nearest one not more than 50 years ahead, and
  // asctime, whose day is padded with a space.
  EXPECT_EQ(RetryAfterDelay("Tuesday, 14-Nov-23 22:13:30 GMT", now), milliseconds(10'000));
  EXPECT_EQ(RetryAfterDelay("Friday, 15-Nov-74 22:13:30 GMT", now), milliseconds(0));  // 1974
  EXPECT_EQ(RetryAfterDelay("Tue Nov 14 22:13:30 2023", now), milliseconds(10'000));
  const auto early = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(T - 9 * 86400));
  EXPECT_EQ(RetryAfterDelay("Sun Nov  5 22:13:30 2023", early), milliseconds(10'000));
  for (const char* bad : {"", "-1", "1.5", " 5", "9999999999", "Tue, 14-Nov-23 22:13:30 GMT",
                          "Tuesday, 14-Nov-2023 22:13:30 GMT", "Tue Nov 14 22:13:30 2023 GMT",
                          "Wed Nov 15  0:00:00 2023", "Tue, 14 Nov 2023 22:13:30 UTC", "Tue, 32 Nov 2023 22:13:30 GMT"})
    EXPECT_EQ(RetryAfterDelay(bad, now), std::nullopt) << bad;
}

TEST_F(RestoreRun, AnInterruptionSendsNoFurtherRequestAndSaysWhatWasDone) {
  settings.execute = true;
  std::atomic<int> signal{0};
  interrupted = [&] { return signal.load(); };
  // The signal arrives while the run waits to repeat a call.
  onWait = [&] {
    signal = 15;
    return false;
  };
  Reply busy = Reply::With(503);
  busy.headers.emplace_back("Retry-After", "1");
  dunmoor.instanceReply = {{"101 assign", busy}};
  EXPECT_EQ(Run(), 143);
  EXPECT_EQ(console.err,
            "✖ Interrupted while restoring agent 101 (web-1): it was undeleted, but not assigned to Application "
            "'Payments'.\n"
            "✖ Interrupted by SIGTERM; no further request was sent.\n"
            "✖ Not every agent was restored: 0 restored, 1 failed, 4 not attempted.\n");
  EXPECT_TRUE(
      console.out.ends_with("Previous Application assignment: Payments\n\n✓ Restored 0 unassigned and 0 "
                            "deleted Agents.\n"))
      << console.out;
  EXPECT_EQ(Requests().back(), "PUT /api/instances/101 {\"applicationId\":10}");

#if !defined(_WIN32)
  // A signal while an answer is awaited ends that request too (libcurl asks
  // while it waits; WinHTTP's synchronous calls cannot be cut short).
  SetUp();
  // A bound far beyond the run's own time, so only the signal can end the request.
  httpSettings.timeouts = {std::chrono::milliseconds(2000), std::chrono::minutes(10)};
  settings.execute = true;
  console = CaptureConsole();
  signal = 0;
  dunmoor.instanceReply = {};
  server.SetResponder([&](const RecordedRequest& r) {
    if (r.method != "PUT") return dunmoor.Answer(r);
    signal = 2;
    return Reply::Hang();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(), 130);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(5));
  EXPECT_EQ(console.err,
            "✖ Interrupted while restoring agent 101 (web-1): the undelete was sent but cut short, so whether it "
            "was undeleted is unknown; it was not assigned to Application 'Payments'.\n"
            "✖ Interrupted by SIGINT; no further request was sent.\n"
            "✖ Not every agent was restored: 0 restored, 1 failed, 4 not attempted.\n");
#endif
}

TEST_F(RestoreRun, NothingToRestore) {
  settings.hours = -3;
  schema.instances.clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.out,
            "✓ All options provided.\n"
            "✓ Connected to Dunmoor with username and password.\n"
            "✓ Connected to Oracle Database.\n"
            "✓ Total unassigned and deleted Agents in Dunmoor: 0\n"
            "  - Deleted agents: 0\n"
            "  - Unassigned agents: 0\n"
            "✓ Looking back -3 hour(s) for unassigned and deleted agents.\n"
            "✓ Total Agents without an Application assigned in the last -3 hour(s): 0\n"
            "  - Deleted agents: 0\n"
            "  - Unassigned agents: 0\n"
            "Stopping here. No Agents to restore.\n");
  EXPECT_EQ(console.err, "");
}

TEST_F(RestoreRun, AgentsWithoutHistoryAreLeftOut) {
  schema.instances = {{"104", "ghost", "ghost", "1"}, {"103", "old", "old", "0"}};
  settings.hours = 6;
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(console.out.find("✓ Total Agents without an Application assigned in the last 6 hour(s): 1\n"
                             "  - Deleted agents: 0\n"
                             "  - Unassigned agents: 1\n"
                             "✓ Agents to restore:\n"
                             "  - Name: old\n"),
            std::string::npos)
      << console.out;
  EXPECT_EQ(console.err, "");
}

TEST_F(RestoreRun, FatalFailuresEndWithStatusOne) {
  const std::string login = "✓ All options provided.\n";
  const std::string connected = login + "✓ Connected to Dunmoor with username and password.\n";
  const std::string oracle = connected + "✓ Connected to Oracle Database.\n";
  const std::string lookBack = oracle +
                               "✓ Total unassigned and deleted Agents in Dunmoor: 7\n"
                               "  - Deleted agents: 4\n"
                               "  - Unassigned agents: 3\n"
                               "✓ Looking back 1 hour(s) for unassigned and deleted agents.\n";
  struct Case {
    const char* what;
    std::function<void(RestoreRun&)> arrange;
    std::string out, err;
  } cases[] = {
      {"login refused", [](RestoreRun& t) { t.dunmoor.loginStatus = 403; }, login,
       "✖ Error connecting to Dunmoor: failed to get bearer token, status code: 403\n"},
      {"applications undecodable", [](RestoreRun& t) { t.dunmoor.applications = R"({"id":1})"; }, connected,
       "✖ Error getting applications from Dunmoor: cannot decode applications: expected a JSON array, got object\n"},
      {"database refused", [](RestoreRun& t) { t.openError = "cannot prepare the handle"; }, connected,
       "✖ Error connecting to Oracle: cannot prepare the handle\n"},
      {"statement 1 fails",
       [](RestoreRun& t) {
         t.answer = [](const RecordedQuery&) -> Result<Table> { return Fail("ORA-01017: invalid username/password"); };
       },
       oracle, "✖ Error querying Oracle: ORA-01017: invalid username/password\n"},
      {"row with NULL alias", [](RestoreRun& t) { t.schema.instances[3].alias.reset(); }, oracle,
       "✖ Error scanning row: column 2 (ALIAS_NAME): NULL where text is required\n"},
      {"unreadable revision", [](RestoreRun& t) { t.schema.history[4].rev = "9.5"; }, lookBack,
       "✖ Error querying Oracle: agent db-1 (instance 102): column 0 (REV): \"9.5\" is not a whole number within the "
       "signed 64-bit range\n"},
      {"NULL revision time", [](RestoreRun& t) { t.schema.revinfo[0].second.reset(); }, lookBack,
       "✖ Error querying Oracle: agent web-1 (a1b2) (instance 101): column 0 (REV_TIMESTAMP): NULL where a whole "
       "number is required\n"},
      {"history statement fails",
       [](RestoreRun& t) {
         t.answer = [&t](const RecordedQuery& q) -> Result<Table> {
           if (q.sql.starts_with("SELECT REV_TIMESTAMP")) return Fail("ORA-01013: user requested cancel");
           return t.schema.Answer(q);
         };
       },
       lookBack, "✖ Error querying Oracle: ORA-01013: user requested cancel\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDunmoor fresh;
    dunmoor = fresh;
    schema = MixedAgents();
    answer = [this](const RecordedQuery& q) { return schema.Answer(q); };
    openError.reset();
    console = CaptureConsole();
    c.arrange(*this);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(console.err, c.err);
  }
}

TEST_F(RestoreRun, ARedirectedInstanceCallIsThatAgentsFailure) {
  settings.execute = true;
  dunmoor.instanceReply = {{"101 undelete", Reply::Redirect(302, "/moved")},
                           {"102 assign", Reply::Redirect(303, "/moved")},
                           {"106 undelete", Reply::Redirect(301, "/moved")},
                           {"107 assign", Reply::Redirect(307, "/moved")}};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(console.err,
            "✖ Error restoring agent 101: failed to restore agent 101, status code: 302\n"
            "✖ Error restoring agent 102: failed to restore agent 102, status code: 303\n"
            "✖ Error restoring agent 106: failed to restore agent 106, status code: 301\n"
            "✖ Not every agent was restored: 1 restored, 3 failed, 1 not attempted.\n");
  // Only the 307 within the server is followed, as the same PUT.
  EXPECT_TRUE(
      console.out.ends_with("✓ Successfully restored agent 'gone-7' to Application 'Payments'\n\n✓ Done\n\n"
                            "✓ Restored 0 unassigned and 1 deleted Agents.\n"))
      << console.out;
  std::vector<std::string> moved;
  for (const RecordedRequest& r : server.Requests())
    if (r.target == "/moved") moved.push_back(r.method + " " + r.body);
  EXPECT_EQ(moved, (std::vector<std::string>{"PUT {\"applicationId\":10}"}));
}

TEST_F(RestoreRun, HostileServerAnswersEndTheRunWithAClearLine) {
  LocalHttpServer elsewhere([](const RecordedRequest&) { return Reply::With(200, "stolen"); });
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    const char* what;
    std::function<void(RestoreRun&)> arrange;
    std::string err;
  } cases[] = {
      {"empty token", [](RestoreRun& t) { t.dunmoor.token = ""; },
       "✖ Error connecting to Dunmoor: the server answered the login with an empty token\n"},
      {"token with an escape", [](RestoreRun& t) { t.dunmoor.token = "tok\x1b[2J"; },
       "✖ Error connecting to Dunmoor: the server answered the login with a token that holds a control character "
       "(0x1b at byte 4 of 7); it is not used\n"},
      {"login sent elsewhere",
       [&](RestoreRun& t) {
         t.server.SetResponder([&](const RecordedRequest& r) {
           return r.method == "POST" ? Reply::Redirect(308, elsewhere.BaseUrl() + "/api/auth/login")
                                     : t.dunmoor.Answer(r);
         });
       },
       "✖ Error connecting to Dunmoor: POST \"" + server.BaseUrl() +
           "/api/auth/login\": refused to follow the redirect to \"" + elsewhere.BaseUrl() +
           "/api/auth/login\": it leads to another origin, and the request's body would go with it\n"},
      {"applications nested deep", [&](RestoreRun& t) { t.dunmoor.applications = R"([{"id":)" + deep + "}]"; },
       "✖ Error getting applications from Dunmoor: cannot decode applications: element 0: \"id\" must be a whole "
       "number within the signed 64-bit range, got an array\n"},
      {"applications past the cap",
       [](RestoreRun& t) {
         t.httpSettings.maxBody = 1 << 20;
         t.dunmoor.applications = "[" + std::string(1 << 20, ' ') + "]";
       },
       "✖ Error getting applications from Dunmoor: GET \"" + server.BaseUrl() +
           "/api/applications\": the response body is larger than 1 MiB; not read further\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dunmoor = FakeDunmoor();
    server.SetResponder([this](const RecordedRequest& r) { return dunmoor.Answer(r); });
    console = CaptureConsole();
    c.arrange(*this);
    EXPECT_EQ(Run(), 1);
    httpSettings.maxBody = http::kMaxBodyBytes;
    EXPECT_EQ(console.err, c.err);
  }
  EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST_F(RestoreRun, APasswordThatIsNotUtf8IsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* flag;
    std::function<void(RestoreSettings&)> arrange;
    std::string err;
  } cases[] = {
      {"dunmoor-password",
       [](RestoreSettings& s) {
         s.dunmoorPassword =
             "dunmoor-s\xe9"
             "cret";
       },
       "✖ Error connecting to Dunmoor: the value of --dunmoor-password is not valid UTF-8; give it as UTF-8 text\n"},
      {"oracle-password",
       [](RestoreSettings& s) {
         s.oracle.password =
             "oracle-s\xe9"
             "cret";
       },
       "✖ Error connecting to Oracle: the value of --oracle-password is not valid UTF-8; give it as UTF-8 text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    SetUp();
    console = CaptureConsole();
    c.arrange(settings);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(console.out, "✓ All options provided.\n");
    EXPECT_EQ(console.err, c.err);
    EXPECT_EQ(console.both.find("cret"), std::string::npos);
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(RestoreRun, TransportFailureHidesTheUrlPassword) {
  int closedPort;
  {
    LocalHttpServer gone([](const RecordedRequest&) { return Reply::With(200); });
    closedPort = gone.Port();
  }
  const std::string hostPort = "@127.0.0.1:" + std::to_string(closedPort);
  for (std::string password : {"url-secret", "url?se#cret", "u/r@l-secret"}) {
    SCOPED_TRACE(password);
    console = CaptureConsole();
    settings.dunmoorUrl = "http://admin:" + password + hostPort;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(console.out, "✓ All options provided.\n");
    EXPECT_TRUE(console.err.starts_with("✖ Error connecting to Dunmoor: POST \"http://admin:xxxxx" + hostPort +
                                        "/api/auth/login\": "))
        << console.err;
    for (const char* part : {"secret", "se#", "cret"}) EXPECT_EQ(console.err.find(part), std::string::npos) << part;
  }
}

// Every PUT answered in one shape: those whose status line came are judged
// by it, whatever follows; those sent without one are said to be so, and
// do not count as requests that did not reach the server.
TEST_F(RestoreRun, EachShapeOfAnswerGivesItsLinesAndCounts) {
  httpSettings.timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)};
  settings.execute = true;
  const std::string base = server.BaseUrl();
  auto put = [&](int id) { return "PUT \"" + base + "/api/instances/" + std::to_string(id) + "\": "; };
  const std::string skipped =
      "Skipping restoration of Agent orph because the previous application with ID 99 is not available in the "
      "Dunmoor.";
  const std::string unansweredStop =
      "✖ Stopping: 3 requests in a row were sent and got no answer, so whether the server applied them is "
      "unknown; check --dunmoor-url and the server. The remaining agents were not attempted.";
  const std::vector<std::string> allRestored = {"✓ Successfully restored agent 'web-1' to Application 'Payments'",
                                                "✓ Successfully restored agent 'db-1' to Application 'Billing'",
                                                skipped,
                                                "✓ Successfully restored agent 'gone-6' to Application 'Billing'",
                                                "✓ Successfully restored agent 'gone-7' to Application 'Payments'",
                                                "",
                                                "✓ Done",
                                                "",
                                                "✓ Restored 1 unassigned and 3 deleted Agents."};
  const std::vector<std::string> unanswered = {
      "✖ Error restoring agent 101: " + put(101) + "*; sent, outcome unknown",
      "✖ Error restoring agent 102: " + put(102) + "*; sent, outcome unknown",
      "✖ Error restoring agent 106: " + put(106) + "*; sent, outcome unknown", unansweredStop,
      "✖ Not every agent was restored: 0 restored, 3 failed, 2 not attempted."};
  const std::vector<std::string> noneRestored = {skipped, "", "✓ Restored 0 unassigned and 0 deleted Agents."};
  struct Case {
    const char* what;
    std::function<Reply()> reply;
    std::vector<std::string> out;  // after the listing
    std::vector<std::string> err;
  } cases[] = {
      {"200, then a body short of its Content-Length",
       [] { return Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":"); },
       allRestored,
       {"✖ Not every agent was restored: 4 restored, 0 failed, 1 not attempted."}},
      {"200 with Transfer-Encoding gzip",
       [] { return Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n\x1f\x8b\x08"); },
       allRestored,
       {"✖ Not every agent was restored: 4 restored, 0 failed, 1 not attempted."}},
      {"200, gzip in a chunked trailer",
       [] {
         return Reply::Raw(
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: Transfer-Encoding\r\n\r\n2\r\n{}\r\n0\r\n"
             "Transfer-Encoding: gzip\r\n\r\n");
       },
       allRestored,
       {"✖ Not every agent was restored: 4 restored, 0 failed, 1 not attempted."}},
      {"200 with a header of 200 KiB",
       [] {
         return Reply::Raw("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(200 << 10, 'p') +
                           "\r\nContent-Length: 0\r\n\r\n");
       },
       allRestored,
       {"✖ Not every agent was restored: 4 restored, 0 failed, 1 not attempted."}},
      {"404, then a body short of its Content-Length",
       [] { return Reply::Raw("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\nno"); },
       {skipped, "", "✓ Done", "", "✓ Restored 0 unassigned and 0 deleted Agents."},
       {"✖ Error restoring agent 101: failed to restore agent 101, status code: 404",
        "✖ Error restoring agent 102: failed to restore agent 102, status code: 404",
        "✖ Error restoring agent 106: failed to restore agent 106, status code: 404",
        "✖ Error restoring agent 107: failed to restore agent 107, status code: 404",
        "✖ Not every agent was restored: 0 restored, 4 failed, 1 not attempted."}},
      {"no answer after the request", [] { return Reply::Hang(); }, noneRestored, unanswered},
      {"a reset after the request", [] { return Reply::Reset(); }, noneRestored, unanswered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console = CaptureConsole();
    server.SetResponder([&](const RecordedRequest& r) { return r.method == "PUT" ? c.reply() : dunmoor.Answer(r); });
    const std::size_t before = server.Requests().size();
    EXPECT_EQ(Run(), 1);
    ASSERT_TRUE(console.out.starts_with(kReport)) << console.out;
    EXPECT_TRUE(LinesMatch(console.out.substr(std::string(kReport).size()), c.out));
    EXPECT_TRUE(LinesMatch(console.err, c.err));
    std::size_t puts = 0;
    const std::vector<RecordedRequest> requests = server.Requests();
    for (std::size_t i = before; i < requests.size(); ++i) puts += requests[i].method == "PUT";
    // Both calls of each deleted agent and the one of db-1 when all goes
    // well; three before the stop otherwise.
    EXPECT_EQ(puts, c.err.size() == 1 ? 7u : c.err.size() == 5 && c.err[3].starts_with("✖ Stopping") ? 3u : 4u);
  }
}

TEST_F(RestoreRun, AnUndeleteAppliedAndAnAssignmentUnansweredSaySo) {
  httpSettings.timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)};
  settings.execute = true;
  dunmoor.instanceReply = {{"101 assign", Reply::Reset()}, {"107 assign", Reply::Hang()}};
  EXPECT_EQ(Run(), 1);
  const std::string base = server.BaseUrl();
  EXPECT_TRUE(LinesMatch(
      console.err, {"✖ Error restoring agent 101: PUT \"" + base + "/api/instances/101\": *; sent, outcome unknown",
                    "✖ Agent 101 (web-1) was undeleted; whether it was assigned to Application 'Payments' is unknown.",
                    "✖ Error restoring agent 107: PUT \"" + base +
                        "/api/instances/107\": no complete response within 1000 ms; sent, outcome unknown",
                    "✖ Agent 107 (gone-7) was undeleted; whether it was assigned to Application 'Payments' is unknown.",
                    "✖ Not every agent was restored: 2 restored, 2 failed, 1 not attempted."}));
}

TEST_F(RestoreRun, SigintAfterTheLastAnswerEndsWith130) {
  settings.execute = true;
  dunmoor.applications = R"([{"id":10,"name":"Payments"},{"id":12,"name":"Billing"},{"id":99,"name":"Orphanage"}])";
  std::atomic<int> signal{0};
  interrupted = [&] { return signal.load(); };
  console.onWrite = [&](std::string_view bytes) {
    if (bytes.starts_with("✓ Successfully restored agent 'gone-7'")) signal = 2;
  };
  EXPECT_EQ(Run(), 130);
  EXPECT_TRUE(
      console.out.ends_with("'gone-7' to Application 'Payments'\n\n✓ Restored 2 unassigned and 3 deleted "
                            "Agents.\n"))
      << console.out;
  EXPECT_EQ(console.err, "✖ Interrupted by SIGINT; no further request was sent.\n");
}

TEST_F(RestoreRun, TheInterruptionLineNamesTheSignalAsTheInterruptWatchDoes) {
  settings.execute = true;
  dunmoor.applications = R"([{"id":10,"name":"Payments"},{"id":12,"name":"Billing"},{"id":99,"name":"Orphanage"}])";
  struct Case {
    int signal;
    std::string name;
  } cases[] = {{kSigint, "SIGINT"}, {kSigterm, "SIGTERM"}, {1, "signal 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console = CaptureConsole();
    std::atomic<int> signal{0};
    interrupted = [&] { return signal.load(); };
    console.onWrite = [&](std::string_view bytes) {
      if (bytes.starts_with("✓ Successfully restored agent 'gone-7'")) signal = c.signal;
    };
    EXPECT_EQ(Run(), 128 + c.signal);
    EXPECT_EQ(console.err, "✖ Interrupted by " + c.name + "; no further request was sent.\n");
  }
}

TEST_F(RestoreRun, AnAgentOfTwoInstanceRowsIsListedAndRestoredOnce) {
  schema.instances.insert(schema.instances.begin() + 1, {"101", "a1b2", "web-1", "1"});
  settings.execute = true;
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(console.out.starts_with(kReport)) << console.out;
  std::size_t puts101 = 0;
  for (const RecordedRequest& r : server.Requests()) puts101 += r.target == "/api/instances/101";
  EXPECT_EQ(puts101, 2u);
  EXPECT_TRUE(console.out.ends_with("✓ Restored 1 unassigned and 3 deleted Agents.\n")) << console.out;
}

TEST_F(RestoreRun, SettingsThatCannotWorkAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::function<void(RestoreSettings&)> arrange;
    std::string err;
  } cases[] = {
      {"a query", [](RestoreSettings& s) { s.dunmoorUrl = "http://admin:url-pw@dunmoor.example.com/?x=1"; },
       "✖ Error connecting to Dunmoor: the URL \"http://admin:xxxxx@dunmoor.example.com/?x=1\" has a query "
       "(\"?\"), where the API paths would be appended and sent as part of the query; give the server's base URL "
       "without \"?\" or \"#\"\n"},
      {"a fragment", [](RestoreSettings& s) { s.dunmoorUrl = "https://dunmoor.example.com#api"; },
       "✖ Error connecting to Dunmoor: the URL \"https://dunmoor.example.com#api\" has a fragment (\"#\"), where "
       "the API paths would be appended and never sent; give the server's base URL without \"?\" or \"#\"\n"},
      {"port 0", [](RestoreSettings& s) { s.oracle.port = 0; },
       "✖ Error connecting to Oracle: the Oracle port 0 is not between 1 and 65535\n"},
      {"port 65536", [](RestoreSettings& s) { s.oracle.port = 65536; },
       "✖ Error connecting to Oracle: the Oracle port 65536 is not between 1 and 65535\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    console = CaptureConsole();
    c.arrange(settings);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(console.out, "✓ All options provided.\n");
    EXPECT_EQ(console.err, c.err);
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(RestoreRun, AnAtInThePathIsNoUserInfo) {
  const std::string prefix = "/tenants/ops@example.com";
  server.SetResponder([&](const RecordedRequest& r) {
    RecordedRequest inner = r;
    if (!inner.target.starts_with(prefix)) return Reply::With(404);
    inner.target = inner.target.substr(prefix.size());
    return dunmoor.Answer(inner);
  });
  settings.dunmoorUrl = server.BaseUrl() + prefix;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.err, "");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[0].target, prefix + "/api/auth/login");

  // A failure names the real host and port.
  int closedPort;
  {
    LocalHttpServer gone([](const RecordedRequest&) { return Reply::With(200); });
    closedPort = gone.Port();
  }
  console = CaptureConsole();
  settings.dunmoorUrl = "http://127.0.0.1:" + std::to_string(closedPort) + prefix;
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(
      console.err.starts_with("✖ Error connecting to Dunmoor: POST \"" + settings.dunmoorUrl + "/api/auth/login\": "))
      << console.err;
  EXPECT_EQ(console.err.find("percent-encode"), std::string::npos) << console.err;
}

TEST_F(RestoreRun, AUserInfoInTheUrlLetsSameOriginRedirectsBeFollowed) {
  server.SetResponder([&](const RecordedRequest& r) {
    if (r.target == "/api/auth/login") return Reply::Redirect(307, "/api/auth/login-2");
    RecordedRequest inner = r;
    if (inner.target == "/api/auth/login-2") inner.target = "/api/auth/login";
    if (inner.target == "/api/applications") return Reply::Redirect(302, "/api/applications-2");
    if (inner.target == "/api/applications-2") inner.target = "/api/applications";
    return dunmoor.Answer(inner);
  });
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
  settings.dunmoorUrl = "http://admin:s3cret%40x@" + hostPort;
  EXPECT_EQ(Run(), 0) << console.err;
  EXPECT_EQ(console.err, "");
  std::vector<std::string> targets;
  for (const RecordedRequest& r : server.Requests()) targets.push_back(r.method + " " + r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"POST /api/auth/login", "POST /api/auth/login-2",
                                               "GET /api/applications", "GET /api/applications-2"}));
}

// The structured outputs: the JSON document on standard output and the log
// file's records, read back with a JSON parser.
using Json = nlohmann::json;

const char* const kFailedTwice =
    "✖ Error restoring agent 101: failed to restore agent 101, status code: 500\n"
    "✖ Agent 101 (web-1) was undeleted but not assigned to Application 'Payments'; it is now unassigned.\n"
    "✖ Error restoring agent 107: failed to restore agent 107, status code: 404\n"
    "✖ Not every agent was restored: 2 restored, 2 failed, 1 not attempted.\n";

// The document as a script reads it: one line, parsed whole.
Json Document(const std::string& out) {
  EXPECT_TRUE(out.ends_with("}\n")) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  return Json::parse(out);
}

Json Agent(std::int64_t id, const char* name, const char* alias, bool deleted, std::int64_t application,
           Json applicationName, const char* lostAt) {
  return Json{{"instanceId", id},
              {"name", name},
              {"alias", alias},
              {"deleted", deleted},
              {"lastApplicationId", application},
              {"lastApplicationName", std::move(applicationName)},
              {"lostApplicationAt", lostAt}};
}

// The kept agents of MixedAgents, in the database's order.
std::vector<Json> KeptAgents() {
  return {Agent(101, "a1b2", "web-1", true, 10, "Payments", "2023-11-14T22:03:20.000Z"),
          Agent(102, "db-1", "db-1", false, 12, "Billing", "2023-11-14T22:12:20.000Z"),
          Agent(105, "orphan", "orph", false, 99, nullptr, "2023-11-14T22:13:19.000Z"),
          Agent(106, "n6", "gone-6", true, 12, "Billing", "2023-11-14T21:43:20.000Z"),
          Agent(107, "n7", "gone-7", true, 10, "Payments", "2023-11-14T22:11:40.000Z")};
}

TEST_F(RestoreRun, JsonDocumentOfADryRun) {
  settings.output = "json";
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.err, "");
  Json document = Document(console.out);
  EXPECT_EQ(document["window"],
            (Json{{"hours", 1}, {"start", "2023-11-14T21:13:20.000Z"}, {"end", "2023-11-14T22:13:20.000Z"}}));
  EXPECT_EQ(document["candidates"], (Json{{"total", 7}, {"deleted", 4}, {"unassigned", 3}}));
  EXPECT_EQ(document["kept"], (Json{{"total", 5}, {"deleted", 3}, {"unassigned", 2}}));
  EXPECT_EQ(document["execute"], false);
  EXPECT_EQ(document["exitStatus"], 0);
  EXPECT_FALSE(document.contains("counts"));
  EXPECT_FALSE(document.contains("only"));
  const std::vector<Json> expected = KeptAgents();
  ASSERT_EQ(document["agents"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(document["agents"][i], expected[i]) << i;
  EXPECT_EQ(Requests(), (std::vector<std::string>{"POST /api/auth/login", "GET /api/applications"}));
}

TEST_F(RestoreRun, JsonDocumentOfAnExecuteHasEachOutcomeAndTheCounts) {
  settings.execute = true;
  settings.output = "json";
  dunmoor.instanceStatus = {{"101 assign", 500}, {"107 undelete", 404}};
  EXPECT_EQ(Run(), 1);
  // The failure lines are those of the text form, on standard error.
  EXPECT_EQ(console.err, kFailedTwice);
  Json document = Document(console.out);
  EXPECT_EQ(document["execute"], true);
  EXPECT_EQ(document["exitStatus"], 1);
  EXPECT_EQ(
      document["counts"],
      (Json{{"restoredUnassigned", 1}, {"restoredDeleted", 1}, {"restored", 2}, {"failed", 2}, {"notAttempted", 1}}));
  const Json outcomes[] = {
      {{"result", "failed"}, {"error", "failed to restore agent 101, status code: 500"}},
      {{"result", "restored"}},
      {{"result", "skipped"}, {"error", "the previous application is not available in the Dunmoor"}},
      {{"result", "restored"}},
      {{"result", "failed"}, {"error", "failed to restore agent 107, status code: 404"}},
  };
  std::vector<Json> expected = KeptAgents();
  ASSERT_EQ(document["agents"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    expected[i]["outcome"] = outcomes[i];
    EXPECT_EQ(document["agents"][i], expected[i]) << i;
  }
}

TEST_F(RestoreRun, JsonEscapesOutsideTextToPrintableAscii) {
  settings.output = "json";
  schema.instances = {{"101", "a1b2", "Zo\xc3\xab\x1b[2J\xe2\x80\xae", "1"}};
  schema.history = {{"a1b2", "10", "5"}, {"a1b2", {}, "6"}};
  schema.revinfo = {{6, Ms(T - 600)}};
  dunmoor.applications = R"([{"id":10,"name":"Pay\u0007\"ments\""}])";
  EXPECT_EQ(Run(), 0);
  for (char c : console.out) EXPECT_TRUE((c >= 0x20 && c < 0x7f) || c == '\n') << static_cast<int>(c);
  Json document = Document(console.out);
  EXPECT_EQ(document["agents"][0]["alias"], "Zo\xc3\xab\x1b[2J\xe2\x80\xae");
  EXPECT_EQ(document["agents"][0]["lastApplicationName"], "Pay\a\"ments\"");
}

// Every record of the log file, parsed; the common fields checked once here.
std::vector<Json> Records(const std::string& text, const std::string& server) {
  std::vector<Json> records;
  std::string runId;
  for (size_t from = 0; from < text.size();) {
    const size_t end = text.find('\n', from);
    EXPECT_NE(end, std::string::npos) << "a record without its line end";
    if (end == std::string::npos) break;
    Json record = Json::parse(text.substr(from, end - from));
    from = end + 1;
    EXPECT_EQ(record["time"], "2023-11-14T22:13:20.000Z");
    EXPECT_EQ(record["osUser"], CurrentUserName());
    EXPECT_EQ(record["server"], server);
    EXPECT_EQ(record["dunmoorUser"], "admin");
    if (runId.empty()) runId = record["run"];
    EXPECT_EQ(record["run"], runId);
    for (const char* common : {"time", "run", "osUser", "server", "dunmoorUser"}) record.erase(common);
    records.push_back(std::move(record));
  }
  EXPECT_EQ(runId.size(), 32u);
  EXPECT_EQ(runId.find_first_not_of("0123456789abcdef"), std::string::npos) << runId;
  return records;
}

Json RequestRecord(std::int64_t id, const char* name, const char* alias, std::int64_t application,
                   const char* applicationName, const char* action, int status, const char* result) {
  return Json{{"event", "request"},
              {"instanceId", id},
              {"name", name},
              {"alias", alias},
              {"applicationId", application},
              {"applicationName", applicationName},
              {"action", action},
              {"status", status},
              {"result", result}};
}

TEST_F(RestoreRun, TheLogFileRecordsEachChangingRequestAndTheRunsStartAndEnd) {
  TempDir dir;
  const std::filesystem::path log = dir / "run.log";
  WriteFile(log, "{\"earlier\":true}\n");
  settings.execute = true;
  settings.logFile = log.string();
  // A user-info in the URL goes with the requests, not into the record.
  const std::string plain = server.BaseUrl();
  settings.dunmoorUrl = "http://ops:url-secret@" + plain.substr(std::string_view("http://").size());
  dunmoor.instanceStatus = {{"101 assign", 500}, {"107 undelete", 404}};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(console.err, kFailedTwice);

  const std::string text = ReadFile(log);
  ASSERT_TRUE(text.starts_with("{\"earlier\":true}\n")) << "appended, not replaced";
  for (const char* secret : {"url-secret", "dunmoor-secret", "oracle-secret", "tok-1"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  std::vector<Json> records = Records(text.substr(std::string_view("{\"earlier\":true}\n").size()), plain);
  const std::vector<Json> expected = {
      {{"event", "start"}, {"hours", 1}},
      RequestRecord(101, "a1b2", "web-1", 10, "Payments", "undelete", 200, "ok"),
      RequestRecord(101, "a1b2", "web-1", 10, "Payments", "assign", 500, "failed"),
      RequestRecord(102, "db-1", "db-1", 12, "Billing", "assign", 200, "ok"),
      RequestRecord(106, "n6", "gone-6", 12, "Billing", "undelete", 200, "ok"),
      RequestRecord(106, "n6", "gone-6", 12, "Billing", "assign", 200, "ok"),
      RequestRecord(107, "n7", "gone-7", 10, "Payments", "undelete", 404, "failed"),
      {{"event", "end"},
       {"restoredUnassigned", 1},
       {"restoredDeleted", 1},
       {"restored", 2},
       {"failed", 2},
       {"notAttempted", 1},
       {"exitStatus", 1}},
  };
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(records[i], expected[i]) << i;
  if (HostPathFlavor() == PathFlavor::Posix) {
    // Created for its owner alone: it names who changed what.
    EXPECT_EQ(std::filesystem::status(dir / "new.log").type(), std::filesystem::file_type::not_found);
    settings.logFile = (dir / "new.log").string();
    console = CaptureConsole();
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(std::filesystem::status(dir / "new.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TEST_F(RestoreRun, AFailureAfterTheLogFileIsOpenedIsItsEnd) {
  TempDir dir;
  settings.execute = true;
  settings.logFile = (dir / "run.log").string();
  dunmoor.loginStatus = 500;
  EXPECT_EQ(Run(), 1);
  std::vector<Json> records = Records(ReadFile(dir / "run.log"), server.BaseUrl());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["event"], "start");
  EXPECT_EQ(records[1], (Json{{"event", "end"},
                              {"failure", "Error connecting to Dunmoor: failed to get bearer token, status code: 500"},
                              {"exitStatus", 1}}));
}

// A device that takes the open and refuses every write, as a full disk does.
TEST_F(RestoreRun, ALogFileThatCannotBeWrittenEndsTheRunWithOne) {
  if (HostPathFlavor() != PathFlavor::Posix) GTEST_SKIP() << "/dev/full is a Linux device";
  settings.execute = true;
  settings.only = "102,106";  // agents that are restored, so only the record can fail
  settings.logFile = "/dev/full";
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(console.err.find("Not every agent"), std::string::npos) << console.err;
  EXPECT_NE(console.err.find("✖ Error writing the log file: write('/dev/full'): No space left on device; the run goes "
                             "on without its record.\n"),
            std::string::npos)
      << console.err;
  // Every agent was still restored.
  EXPECT_NE(console.out.find("✓ Done\n"), std::string::npos) << console.out;
}

TEST_F(RestoreRun, ADryRunKeepsNoLogFile) {
  TempDir dir;
  settings.logFile = (dir / "run.log").string();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(std::filesystem::status(dir / "run.log").type(), std::filesystem::file_type::not_found);
}

TEST_F(RestoreRun, OnlyRestrictsTheRunToTheIdsGivenAmongTheKept) {
  settings.execute = true;
  settings.only = "106, 999,102";
  EXPECT_EQ(Run(), 0);
  const std::string head = std::string(kReport).substr(0, std::string(kReport).find("✓ Agents to restore:\n"));
  EXPECT_EQ(console.out, head +
                             "Instance 999 given in --only is not among the agents to restore.\n"
                             "✓ Agents to restore:\n"
                             "  - Name: db-1\n"
                             "    Status: Unassigned\n"
                             "    Previous Application assignment: Billing\n"
                             "  - Name: gone-6 (n6)\n"
                             "    Status: Deleted\n"
                             "    Previous Application assignment: Billing\n"
                             "✓ Successfully restored agent 'db-1' to Application 'Billing'\n"
                             "✓ Successfully restored agent 'gone-6' to Application 'Billing'\n"
                             "\n"
                             "✓ Done\n"
                             "\n"
                             "✓ Restored 1 unassigned and 1 deleted Agents.\n");
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(Requests(), (std::vector<std::string>{
                            "POST /api/auth/login",
                            "GET /api/applications",
                            "PUT /api/instances/102 {\"applicationId\":12}",
                            "PUT /api/instances/106 {\"applicationId\":null,\"undelete\":true}",
                            "PUT /api/instances/106 {\"applicationId\":12}",
                        }));

  // The document lists the selected agents and says which ids were not kept.
  settings.execute = false;
  settings.output = "json";
  settings.only = "999";
  console = CaptureConsole();
  EXPECT_EQ(Run(), 0);
  Json document = Document(console.out);
  EXPECT_EQ(document["only"], (Json{{"ids", {999}}, {"notKept", {999}}}));
  EXPECT_EQ(document["kept"]["total"], 5);
  EXPECT_EQ(document["agents"], Json::array());
}

TEST_F(RestoreRun, BadStructuredOutputSettingsAreRefusedBeforeAnythingIsSent) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(RestoreSettings&)> change;
    const char* out;
    const char* err;  // a pattern: '*' stands for the system's text
  } cases[] = {
      {"an id that is not a number", [](RestoreSettings& s) { s.only = "101,web-1"; }, "✓ All options provided.\n",
       "✖ Error in --only: the value of --only holds \"web-1\", which is not an instance id; give whole numbers "
       "separated by commas"},
      {"an empty --only", [](RestoreSettings& s) { s.only = ""; }, "✓ All options provided.\n",
       "✖ Error in --only: the value of --only holds \"\", which is not an instance id; give whole numbers "
       "separated by commas"},
      {"an unknown --output", [](RestoreSettings& s) { s.output = "yaml"; }, "",
       "✖ Error in --output: \"yaml\" is not a form of output; give text or json"},
      {"a log file in a folder that does not exist",
       [&](RestoreSettings& s) { s.logFile = (dir / "missing" / "run.log").string(); }, "✓ All options provided.\n",
       "✖ Error opening the log file: *"},
      {"a log file that is a folder", [&](RestoreSettings& s) { s.logFile = dir.path().string(); },
       "✓ All options provided.\n", "✖ Error opening the log file: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreSettings base = settings;
    base.execute = true;
    c.change(base);
    std::swap(settings, base);
    console = CaptureConsole();
    EXPECT_EQ(Run(), 1);
    std::swap(settings, base);
    EXPECT_EQ(console.out, c.out);
    EXPECT_TRUE(LinesMatch(console.err, {c.err}));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(opened.empty());
  }
}

}  // namespace
}  // namespace tarnwick::commands
