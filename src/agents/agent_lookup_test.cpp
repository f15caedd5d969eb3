#include "agents/agent_lookup.h"

#include <gtest/gtest.h>

#include "fake_database.h"

namespace tarnwick::agents {
namespace {

using namespace std::chrono;
using testing::AgentSchema;
using testing::Cell;
using testing::FakeDatabase;
using testing::RecordedQuery;
using testing::Table;

Table Instances(std::vector<std::vector<Cell>> rows) {
  return Table{{"INSTANCE_ID", "NAME", "ALIAS_NAME", "DELETED"}, std::move(rows), {}, {}};
}

// The DELETED values 1, 0, 2 and -1 show that only 1 sets isDeleted. The last row also has a
// negative ID and an empty alias, which is text here and not NULL, so it is accepted.
TEST(AgentLookupCandidates, ReadsEveryRowInOrder) {
  FakeDatabase db([](const RecordedQuery&) {
    return Instances({{"1", "a", "A", "1"}, {"2", "b", "b", "0"}, {"3", "c", "C", "2"}, {"-4", "d", "", "-1"}});
  });
  auto agents = GetUnassignedAndDeletedAgents(db);
  ASSERT_TRUE(agents) << agents.error().message;
  ASSERT_EQ(db.Queries().size(), 1u);
  EXPECT_EQ(db.Queries()[0].sql, kUnassignedAgentsSql);
  EXPECT_TRUE(db.Queries()[0].params.empty());
  ASSERT_EQ(agents->size(), 4u);
  const AgentDB& first = (*agents)[0];
  EXPECT_EQ(first.agentInstanceID, 1);
  EXPECT_EQ(first.name, "a");
  EXPECT_EQ(first.aliasName, "A");
  EXPECT_TRUE(first.isDeleted);
  EXPECT_EQ(first.lastKnownApplicationID, 0);
  EXPECT_EQ(first.timestampMsOfLastKnownApp, 0);
  EXPECT_FALSE((*agents)[1].isDeleted);
  EXPECT_FALSE((*agents)[2].isDeleted);
  EXPECT_EQ((*agents)[3].agentInstanceID, -4);
  EXPECT_FALSE((*agents)[3].isDeleted);

  // No rows is a success with an empty list, not an error.
  FakeDatabase empty([](const RecordedQuery&) { return Instances({}); });
  auto none = GetUnassignedAndDeletedAgents(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(AgentLookupCandidates, QueryAndRowFailures) {
  using Kind = LookupFault;
  struct Case {
    const char* what;
    std::function<Result<Table>(const RecordedQuery&)> answer;
    Kind kind;
    std::string message;
  } cases[] = {
      {"statement fails", [](const RecordedQuery&) -> Result<Table> { return Fail("ORA-12541: no listener"); },
       Kind::Query, "ORA-12541: no listener"},
      {"reading breaks off",
       [](const RecordedQuery&) -> Result<Table> {
         Table t = Instances({{"1", "a", "a", "0"}, {"2", "b", "b", "0"}});
         t.failAfterRows = 1;
         t.failText = "ORA-03113: end-of-file on communication channel";
         return t;
       },
       Kind::Query, "ORA-03113: end-of-file on communication channel"},
      {"NULL alias",
       [](const RecordedQuery&) -> Result<Table> {
         return Instances({{"1", "a", "a", "0"}, {"2", "b", std::nullopt, "0"}});
       },
       Kind::Row, "column 2 (ALIAS_NAME): NULL where text is required"},
      {"NULL id",
       [](const RecordedQuery&) -> Result<Table> {
         return Instances({{std::nullopt, "a", "a", "0"}});
       },
       Kind::Row, "column 0 (INSTANCE_ID): NULL where a whole number is required"},
      {"fraction in DELETED",
       [](const RecordedQuery&) -> Result<Table> {
         return Instances({{"1", "a", "a", "1.5"}});
       },
       Kind::Row, "column 3 (DELETED): \"1.5\" is not a whole number within the signed 64-bit range"},
  };
  for (const Case& c : cases) {
    FakeDatabase db(c.answer);
    auto agents = GetUnassignedAndDeletedAgents(db);
    ASSERT_FALSE(agents) << c.what;
    EXPECT_EQ(agents.error().kind, c.kind) << c.what;
    EXPECT_EQ(agents.error().message, c.message) << c.what;
  }
}

// Each history row is a name, an application and a revision. The agent loses 12 at revision 30;
// the row at 40 has no application either but comes later, so its time must not be the one
// reported.
AgentSchema MovedAgent() {
  AgentSchema schema;
  // Application 11, then 12, then none: the agent belongs back in 12.
  schema.history = {{"web", "11", "10"},
                    {"other", "99", "15"},
                    {"web", "12", "20"},
                    {"web", std::nullopt, "30"},
                    {"web", std::nullopt, "40"}};
  // Both revisions have a time, so taking 40 by mistake would show as 1800000000000 instead of
  // ending in a missing row.
  schema.revinfo = {{30, "1700000000123"}, {40, "1800000000000"}};
  return schema;
}

TEST(AgentLookupHistory, SendsTheThreeStatementsWithTheirBinds) {
  AgentSchema schema = MovedAgent();
  FakeDatabase db([&](const RecordedQuery& q) { return schema.Answer(q); });
  AgentDB agent{"web", "Web", 5, false, 0, 0, 0, 0};
  auto history = LookupAgentHistory(db, agent);
  ASSERT_TRUE(history) << history.error().message;
  EXPECT_EQ(*history, History::Found);
  EXPECT_EQ(agent.lastKnownApplicationID, 12);
  EXPECT_EQ(agent.lastKnownApplicationIDRev, 20);
  EXPECT_EQ(agent.revOfUnassignement, 30);
  EXPECT_EQ(agent.timestampMsOfLastKnownApp, 1700000000123);
  const auto& q = db.Queries();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].sql, kLastApplicationSql);
  EXPECT_EQ(q[0].params, (std::vector<db::Param>{std::string("web")}));
  EXPECT_EQ(q[1].sql, kUnassignmentRevSql);
  EXPECT_EQ(q[1].params, (std::vector<db::Param>{std::string("web"), std::int64_t{20}}));
  EXPECT_EQ(q[2].sql, kRevisionTimeSql);
  EXPECT_EQ(q[2].params, (std::vector<db::Param>{std::int64_t{30}}));
  EXPECT_EQ(db.Overlaps(), 0);
}

// The three agents each get one statement further: never has no row with an application, kept has
// nothing after revision 3, and stamped reaches revision 6 but finds no time for it, as revinfo is
// left empty.
TEST(AgentLookupHistory, NoRowLeavesTheLaterFieldsUntouched) {
  AgentSchema schema;
  schema.history = {{"never", std::nullopt, "1"}, {"kept", "7", "3"}, {"stamped", "8", "5"}, {"stamped", {}, "6"}};
  FakeDatabase db([&](const RecordedQuery& q) { return schema.Answer(q); });

  AgentDB never{"never", "never", 1, false, 0, 0, 0, 0};
  EXPECT_EQ(LookupAgentHistory(db, never), History::Missing);
  EXPECT_EQ(never.lastKnownApplicationID, 0);

  AgentDB kept{"kept", "kept", 2, false, 0, 0, 0, 0};
  EXPECT_EQ(LookupAgentHistory(db, kept), History::Missing);
  EXPECT_EQ(kept.lastKnownApplicationID, 7);
  EXPECT_EQ(kept.lastKnownApplicationIDRev, 3);
  EXPECT_EQ(kept.revOfUnassignement, 0);

  AgentDB stamped{"stamped", "stamped", 3, false, 0, 0, 0, 0};
  EXPECT_EQ(LookupAgentHistory(db, stamped), History::Missing);
  EXPECT_EQ(stamped.revOfUnassignement, 6);
  EXPECT_EQ(stamped.timestampMsOfLastKnownApp, 0);
}

TEST(AgentLookupHistory, UnreadableValuesFail) {
  struct Case {
    Table answer;
    std::string message;
  } cases[] = {
      {Table{{"APPLICATION_ID", "REV"}, {{"5", std::nullopt}}, {}, {}},
       "column 1 (REV): NULL where a whole number is required"},
      {Table{{"APPLICATION_ID", "REV"}, {{"5.5", "1"}}, {}, {}},
       "column 0 (APPLICATION_ID): \"5.5\" is not a whole number within the signed 64-bit range"},
  };
  for (const Case& c : cases) {
    FakeDatabase db([&](const RecordedQuery&) { return c.answer; });
    AgentDB agent{"a", "a", 1, false, 0, 0, 0, 0};
    auto history = LookupAgentHistory(db, agent);
    ASSERT_FALSE(history);
    EXPECT_EQ(history.error().kind, LookupFault::Row);
    EXPECT_EQ(history.error().message, c.message);
  }
  FakeDatabase failing(
      [](const RecordedQuery&) -> Result<Table> { return Fail("ORA-00942: table or view does not exist"); });
  AgentDB agent{"a", "a", 1, false, 0, 0, 0, 0};
  auto history = LookupAgentHistory(failing, agent);
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().kind, LookupFault::Query);
  EXPECT_EQ(history.error().message, "ORA-00942: table or view does not exist");
}

// nanos may be negative: At(T, -1) is one nanosecond before T.
sys_time<nanoseconds> At(std::int64_t seconds, std::int64_t nanos = 0) {
  return sys_time<nanoseconds>(nanoseconds(seconds * 1'000'000'000 + nanos));
}

// A 1-hour window excludes an elapsed time of exactly 3600 s. Truncation toward zero shows at -999
// ms: it becomes second 0, so at 3599 s the elapsed time is 3599 s and inside, where rounding down
// to -1 would give 3600 s and outside. With hours -1 the elapsed time must be below -3600 s, so an
// instant 3601 s ahead is inside.
TEST(AgentLookupWindow, EdgesOfTheWindow) {
  constexpr std::int64_t T = 1'700'000'000;  // now, in whole seconds
  // In the cases with the largest and smallest values, the sign of hours decides: the window is
  // about 3.3 × 10^31 ns either way, while the instants lie only about 9.2 × 10^24 ns from the
  // epoch.
  struct Case {
    const char* what;
    std::int64_t timestampMs;
    std::int64_t hours;
    sys_time<nanoseconds> now;
    bool within;
  } cases[] = {
      {"exactly one hour ago", (T - 3600) * 1000, 1, At(T), false},
      {"one hour ago, milliseconds dropped", (T - 3600) * 1000 + 999, 1, At(T), false},
      {"a nanosecond inside", (T - 3600) * 1000, 1, At(T, -1), true},
      {"a second inside", (T - 3599) * 1000, 1, At(T), true},
      {"1999 ms is second 1", 1999, 1, At(3601), false},
      {"2000 ms is second 2", 2000, 1, At(3601), true},
      {"-1999 ms is second -1", -1999, 1, At(3599), false},
      {"-999 ms is second 0", -999, 1, At(3599), true},
      {"hours 0: now is outside", T * 1000, 0, At(T), false},
      {"hours 0: the future is inside", (T + 1) * 1000, 0, At(T), true},
      {"hours -1: exactly an hour ahead is outside", (T + 3600) * 1000, -1, At(T), false},
      {"hours -1: beyond an hour ahead is inside", (T + 3601) * 1000, -1, At(T), true},
      {"hours beyond the int64 nanosecond product", (T - 1) * 1000, 3'000'000, At(T), true},
      {"largest hours, earliest instant", INT64_MIN, INT64_MAX, At(T), true},
      {"smallest hours, latest instant", INT64_MAX, INT64_MIN, At(T), false},
      {"largest hours, latest instant", INT64_MAX, INT64_MAX, At(T), true},
      {"smallest hours, earliest instant", INT64_MIN, INT64_MIN, At(T), false},
  };
  for (const Case& c : cases) {
    AgentDB agent;
    // The window check reads only this field of the agent, so the others keep their defaults.
    agent.timestampMsOfLastKnownApp = c.timestampMs;
    EXPECT_EQ(WasUnassignedWithinHours(agent, c.hours, c.now), c.within) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick::agents
