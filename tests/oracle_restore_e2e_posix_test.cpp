// The tarnwick binary end to end with the Oracle driver: restore-agents
// against a local management server and the fake Oracle client library found
// on LD_LIBRARY_PATH, as an operator's Instant Client would be.
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_oracle.h"
#include "local_http_server.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;

// Milliseconds since the epoch, some seconds before now: the binary reads
// the real clock.
std::string MsAgo(std::int64_t seconds) {
  // Cut to whole seconds before the conversion, so the result always ends in 000: at second
  // 1000000, MsAgo(60) gives "999940000".
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::to_string((now.count() - seconds) * 1000);
}

// One agent for each case, with 10 and 11 as the applications the server knows. 100 still has its
// application. 101 is marked deleted and lost 10 ten minutes ago, 102 lost 11 a minute ago. 103
// lost 10 five hours ago, outside the default hour. 105 came from 99, which the server does not
// list. In the history, the row with a NULL application marks the loss, and REVINFO has times for
// just those revisions.
std::string Schema() {
  return R"sql(
    CREATE TABLE INSTANCE (INSTANCE_ID NUMBER, NAME VARCHAR2(255), ALIAS_NAME VARCHAR2(255), DELETED NUMBER,
                           APPLICATION_ID NUMBER);
    CREATE TABLE INSTANCE_HISTORY (NAME VARCHAR2(255), APPLICATION_ID NUMBER, REV NUMBER);
    CREATE TABLE REVINFO (REV_ID NUMBER, REV_TIMESTAMP NUMBER);
    INSERT INTO INSTANCE VALUES (100, 'kept', 'kept', 0, 10);
    INSERT INTO INSTANCE VALUES (101, 'a1b2', 'web-1', 1, NULL);
    INSERT INTO INSTANCE VALUES (102, 'db-1', 'Zoë-db', 0, NULL);
    INSERT INTO INSTANCE VALUES (103, 'old', 'old', 2, NULL);
    INSERT INTO INSTANCE VALUES (105, 'orphan', 'orph', 0, NULL);
    INSERT INTO INSTANCE_HISTORY VALUES ('a1b2', 10, 5), ('a1b2', NULL, 6), ('db-1', 11, 7), ('db-1', NULL, 8),
                                        ('old', 10, 3), ('old', NULL, 4), ('orphan', 99, 1), ('orphan', NULL, 2);
  )sql"
         "INSERT INTO REVINFO VALUES (6, " +
         MsAgo(600) + "), (8, " + MsAgo(60) + "), (4, " + MsAgo(5 * 3600) + "), (2, " + MsAgo(1) + ");";
}

// The management server's side. It keeps no state and accepts any update of an instance, so the
// tests judge the updates by the recorded requests. Application 99 is missing from the list on
// purpose, and a request not foreseen here gets a 404.
Reply Dunmoor(const RecordedRequest& r) {
  if (r.method == "POST" && r.target == "/api/auth/login") return Reply::With(200, "tok-1");
  if (r.method == "GET" && r.target == "/api/applications")
    return Reply::With(200, R"([{"id":10,"name":"Payments"},{"id":11,"name":"Legacy"}])", "application/json");
  if (r.method == "PUT" && r.target.starts_with("/api/instances/")) return Reply::With(200);
  return Reply::With(404);
}

// The options both successful runs and the failing ones share. Both passwords contain "secret",
// which the tests later look for in the output and the log.
std::vector<std::string> Args(const LocalHttpServer& server) {
  return {"restore-agents", "--oracle-host",
          "db.example.com", "--oracle-port",
          "1522",           "--oracle-user",
          "reader",         "--oracle-password",
          "oracle-secret",  "--oracle-service-name",
          "ORCL",           "--dunmoor-url",
          server.BaseUrl(), "--dunmoor-username",
          "admin",          "--dunmoor-password",
          "dunmoor-secret", "--execute"};
}

// The plain run: what the operator sees, what the server is sent and how the client library is
// called are each checked.
TEST(OracleRestoreEndToEnd, RestoresAgentsFoundThroughTheClientLibrary) {
  FakeOracle oracle(Schema());
  LocalHttpServer server(Dunmoor);
  ProcessOptions options;
  options.env = oracle.Environment();
  // The program under test looks for the client library along this path, so it loads the fake one
  // even where an Oracle client is installed.
  options.env["LD_LIBRARY_PATH"] = FakeOracle::LibraryDir().string();

  ProcessResult result = RunTarnwick(Args(server), options);

  // The agent whose application is gone was not restored: the output is the
  // usual one, and a last line and the status say so.
  EXPECT_EQ(result.err, "✖ Not every agent was restored: 2 restored, 0 failed, 1 not attempted.\n");
  // Compared as a whole, so order and spacing count too. Of the 4 agents without an application,
  // 103 falls outside the hour, which leaves 3: one deleted and two unassigned.
  EXPECT_EQ(result.out,
            "✓ All options provided.\n"
            "✓ Connected to Dunmoor with username and password.\n"
            "✓ Connected to Oracle Database.\n"
            "✓ Total unassigned and deleted Agents in Dunmoor: 4\n"
            "  - Deleted agents: 1\n"
            "  - Unassigned agents: 3\n"
            "✓ Looking back 1 hour(s) for unassigned and deleted agents.\n"
            "✓ Total Agents without an Application assigned in the last 1 hour(s): 3\n"
            "  - Deleted agents: 1\n"
            "  - Unassigned agents: 2\n"
            "✓ Agents to restore:\n"
            "  - Name: web-1 (a1b2)\n"
            "    Status: Deleted\n"
            "    Previous Application assignment: Payments\n"
            "  - Name: Zoë-db (db-1)\n"
            "    Status: Unassigned\n"
            "    Previous Application assignment: Legacy\n"
            "  - Name: orph (orphan)\n"
            "    Status: Unassigned\n"
            "    Previous Application assignment: Application is not available in the Dunmoor. It was deleted\n"
            "✓ Successfully restored agent 'web-1' to Application 'Payments'\n"
            "✓ Successfully restored agent 'Zoë-db' to Application 'Legacy'\n"
            "Skipping restoration of Agent orph because the previous application with ID 99 is not available in "
            "the Dunmoor.\n"
            "\n"
            "✓ Done\n"
            "\n"
            "✓ Restored 1 unassigned and 1 deleted Agents.\n");
  // Nothing failed, yet the status is 1, because one agent could not be attempted.
  EXPECT_EQ(result.status, 1);

  std::vector<std::string> puts;
  for (const auto& r : server.Requests())
    if (r.method == "PUT") puts.push_back(r.target + " " + r.body);
  // A deleted agent takes two updates in this order: undelete with no application, then assign.
  // 102 needs only the second, and 105 must not appear at all.
  EXPECT_THAT(puts,
              ElementsAre("/api/instances/101 {\"applicationId\":null,\"undelete\":true}",
                          "/api/instances/101 {\"applicationId\":10}", "/api/instances/102 {\"applicationId\":11}"));

  // One login for every statement, and each of the four statements prepared
  // once: the candidates, then three history statements run for each of the
  // four agents.
  EXPECT_THAT(oracle.Calls("logon"),
              ElementsAre("logon user=reader password=oracle-secret "
                          "db=db.example.com:1522/ORCL?connect_timeout=30&transport_connect_timeout=30"));
  // Four prepares against 13 executions show that the history statements are prepared once and run
  // again: 1 + 3 × 4 = 13.
  EXPECT_THAT(oracle.Calls("prepare"), SizeIs(4));
  EXPECT_THAT(oracle.Calls("execute"), SizeIs(13));
  EXPECT_THAT(oracle.Calls("attr"), ::testing::Contains("attr call_timeout=120000"));
  // The agent's name travels as a bound value, and it is NAME that is bound, not the alias
  // "Zoë-db".
  EXPECT_THAT(oracle.Calls("bind"), ::testing::Contains("bind 1 text 'db-1'"));
}

// Checks the two outputs meant for programs, the JSON document and the log file, in a run narrowed
// to three agents. Leaving out 105 is what lets this run end with status 0.
TEST(OracleRestoreEndToEnd, TheJsonDocumentAndTheLogFileOfTheBinary) {
  FakeOracle oracle(Schema());
  LocalHttpServer server(Dunmoor);
  ProcessOptions options;
  options.env = oracle.Environment();
  options.env["LD_LIBRARY_PATH"] = FakeOracle::LibraryDir().string();
  TempDir dir;
  std::vector<std::string> args = Args(server);
  // The ids are deliberately not in ascending order: the document repeats them as given, while the
  // agents below come with 101 first.
  for (std::string extra : {"--output", "json", "--only", "102,103,101", "--log-file"}) args.push_back(extra);
  args.push_back((dir / "restore.log").string());

  ProcessResult result = RunTarnwick(args, options);

  // 103 lost its application five hours ago: it is not among the kept.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  nlohmann::json document = nlohmann::json::parse(result.out);
  // 103 was asked for but falls outside the hour, so it is named under notKept and not dropped
  // silently.
  EXPECT_EQ(document["only"], (nlohmann::json{{"ids", {102, 103, 101}}, {"notKept", {103}}}));
  // An ASSERT, because the lines below index into this array.
  ASSERT_EQ(document["agents"].size(), 2u);
  EXPECT_EQ(document["agents"][0]["instanceId"], 101);
  EXPECT_EQ(document["agents"][1]["alias"], "Zoë-db");
  EXPECT_EQ(document["agents"][1]["lastApplicationName"], "Legacy");
  // Compares the whole object, so an extra key in the outcome would fail as well.
  EXPECT_EQ(document["agents"][1]["outcome"], (nlohmann::json{{"result", "restored"}}));
  EXPECT_EQ(document["counts"]["restored"], 2);
  EXPECT_EQ(document["exitStatus"], 0);

  struct stat st {};
  ASSERT_EQ(::stat((dir / "restore.log").c_str(), &st), 0);
  // The mask drops the file type bits. 0600 means that only the owner can read or write the log.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> events;
  const std::string text = ReadFile(dir / "restore.log");
  // Each line is one JSON record of its own. A last line without its line break would not be
  // looked at.
  for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    nlohmann::json record = nlohmann::json::parse(text.substr(from, end - from));
    EXPECT_EQ(record["server"], server.BaseUrl());
    // Joins event and action, so an update reads "request undelete"; records without an action
    // give the event alone.
    events.push_back(record["event"].get<std::string>() +
                     (record.contains("action") ? " " + record["action"].get<std::string>() : ""));
  }
  // The three requests match the three updates for 101 and 102. Logging in and listing the
  // applications leave no record.
  EXPECT_THAT(events, ElementsAre("start", "request undelete", "request assign", "request assign", "end"));
  // One word covers both passwords, as each contains it.
  EXPECT_THAT(text, Not(HasSubstr("secret")));
}

// Four ways for the database side to fail, from a library that cannot be loaded to a statement
// refused halfway. Each must end in one error line with the client's own text, status 1 and no
// change on the server.
TEST(OracleRestoreEndToEnd, DatabaseFailuresEndTheRunWithTheClientsText) {
  struct Case {
    std::string name;
    // Whether LD_LIBRARY_PATH leads to the fake client library or to an empty directory.
    bool library;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
  };
  // An existing directory without a library in it, so the loader's message is the one for a file
  // not found.
  TempDir emptyDir;
  const Case cases[] = {
      {"no client library",
       false,
       {},
       "✖ Error querying Oracle: cannot load the Oracle client library \"libclntsh.so\": install Oracle Instant "
       "Client and add its directory to LD_LIBRARY_PATH (libclntsh.so: cannot open shared object file: No such "
       "file or directory)\n"},
      {"login refused",
       true,
       {{"TARNWICK_FAKE_OCI_LOGON_ERROR", "ORA-01017: invalid username/password; logon denied"}},
       "✖ Error querying Oracle: ORA-01017: invalid username/password; logon denied\n"},
      {"server down",
       true,
       {{"TARNWICK_FAKE_OCI_DB", std::nullopt}},
       "✖ Error querying Oracle: ORA-12541: TNS:no listener\n"},
      {"history statement fails",
       true,
       {{"TARNWICK_FAKE_OCI_EXECUTE_ERROR", "ORA-00942: table or view does not exist"},
        {"TARNWICK_FAKE_OCI_EXECUTE_ERROR_ON", "REVINFO"}},
       "✖ Error querying Oracle: ORA-00942: table or view does not exist\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Database and server are made anew for each case, so Requests() holds nothing from the case
    // before.
    FakeOracle oracle(Schema());
    LocalHttpServer server(Dunmoor);
    ProcessOptions options;
    options.env = oracle.Environment();
    options.env["LD_LIBRARY_PATH"] = (c.library ? FakeOracle::LibraryDir() : emptyDir.path()).string();
    // Applied last, so a case can override what Environment() has set, as "server down" does with
    // nullopt.
    for (const auto& [name, value] : c.env) options.env[name] = value;

    ProcessResult result = RunTarnwick(Args(server), options);

    EXPECT_EQ(result.err, c.err);
    // Expected in all four cases, even with no client library, so this line is no proof of a
    // login.
    EXPECT_THAT(result.out, HasSubstr("✓ Connected to Oracle Database.\n"));
    // Both streams are searched, since the password could slip into either.
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("oracle-secret")));
    EXPECT_EQ(result.status, 1);
    // The history case fails after the candidates were read; even then no agent may have been
    // touched.
    for (const auto& r : server.Requests()) EXPECT_NE(r.method, "PUT");
  }
}

}  // namespace
}  // namespace tarnwick::testing
