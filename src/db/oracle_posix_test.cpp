// The Oracle driver against the fake client library (tests/fake_oci), which
// serves a SQLite database through the same OCI functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/oracle.h"
#include "db/oracle_driver.h"
#include "fake_oracle.h"

namespace tarnwick::db {
namespace {

using tarnwick::testing::FakeOracle;
using tarnwick::testing::ScopedEnvironment;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests pick rows by ID and rely on what each holds. In VALS, N and S sit on both sides of what
// Int accepts: rows 1 to 3 hold the signed 64-bit limits and the values just past them, rows 5 to
// 7 a plus sign, a leading space and a trailing letter. Row 8 is the one with a SHORT value, far
// longer than its declared 10.
const char* const kSchema = R"sql(
  CREATE TABLE INSTANCE (INSTANCE_ID NUMBER, NAME VARCHAR2(255), ALIAS_NAME VARCHAR2(255), DELETED NUMBER);
  INSERT INTO INSTANCE VALUES (1, 'a1b2', 'web-1', 1);
  INSERT INTO INSTANCE VALUES (2, 'Zoë-東京', 'Zoë-東京', 0);
  INSERT INTO INSTANCE VALUES (3, 'c3', NULL, 2);
  CREATE TABLE VALS (ID NUMBER, N NUMBER, S VARCHAR2(60), SHORT VARCHAR2(10));
  INSERT INTO VALS VALUES (1, 9223372036854775807, '-9223372036854775808', NULL);
  INSERT INTO VALS VALUES (2, 1.5, '9223372036854775808', NULL);
  INSERT INTO VALS VALUES (3, -0.25, '-9223372036854775809', NULL);
  INSERT INTO VALS VALUES (4, 1e20, '1E+125', NULL);
  INSERT INTO VALS VALUES (5, 0, '+7', NULL);
  INSERT INTO VALS VALUES (6, -42, ' 7', NULL);
  INSERT INTO VALS VALUES (7, NULL, '7a', NULL);
  INSERT INTO VALS VALUES (8, 8, '8', printf('%.300c', 'x'));
)sql";

ConnectParams Params() { return {"db.example.com", 1521, "ORCL", "scott", "s3cret-pw"}; }

// Gives the directory as well as the file name, so the fake is opened rather than searched for
// among installed clients.
std::string FakeLibrary() { return (FakeOracle::LibraryDir() / "libclntsh.so").string(); }

class OracleDriverTest : public ::testing::Test {
 protected:
  std::unique_ptr<Database> Open(ConnectParams params = Params(), std::string library = FakeLibrary()) {
    auto db = OpenOracleDatabaseWith(std::move(params), std::move(library));
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
  }

  // Must stay above env_, which is initialized from it; members are built in the order they are
  // declared and destroyed in reverse.
  FakeOracle fake_{kSchema};
  ScopedEnvironment env_{fake_.Environment()};
};

TEST_F(OracleDriverTest, OpeningLoadsAndContactsNothing) {
  auto db = Open(Params(), "/nonexistent/libclntsh.so");
  EXPECT_TRUE(fake_.Calls().empty());
  // The first Query calls Connect, which loads the library before anything else, so the bad path
  // shows up here and not in Open.
  auto rows = db->Query("SELECT 1 FROM DUAL");
  ASSERT_FALSE(rows.has_value());
  // The expected text stops at the opening parenthesis because what follows is the system's own
  // wording.
  EXPECT_THAT(rows.error().message,
              HasSubstr("cannot load the Oracle client library \"/nonexistent/libclntsh.so\": install Oracle Instant "
                        "Client and add its directory to LD_LIBRARY_PATH ("));
}

TEST_F(OracleDriverTest, LibraryWithoutAFunctionNamesIt) {
  // OCIStmtFetch2 is the last function that Fill looks up, so the others have already been
  // resolved when it fails. The empty call log below shows that none of them was used.
  auto db = Open(Params(), (FakeOracle::LibraryWithoutFetchDir() / "libclntsh.so").string());
  auto rows = db->Query("SELECT 1");
  ASSERT_FALSE(rows.has_value());
  EXPECT_THAT(rows.error().message, HasSubstr("has no function OCIStmtFetch2: install Oracle Instant Client 19c"));
  // This part is the dynamic loader's own message, which Fill appends in parentheses.
  EXPECT_THAT(rows.error().message, HasSubstr("undefined symbol: OCIStmtFetch2"));
  EXPECT_TRUE(fake_.Calls().empty()) << "nothing is called before every function is resolved";
}

TEST_F(OracleDriverTest, ReadsRowsInUtf8WithNullsAndBindsByPosition) {
  auto db = Open();
  // The two conditions leave rows 2 and 3 of INSTANCE. There is no ORDER BY, so the checks below
  // count on the fake returning them in the order they were inserted.
  auto rows =
      db->Query("SELECT INSTANCE_ID, NAME, ALIAS_NAME, DELETED FROM INSTANCE WHERE INSTANCE_ID >= :1 AND NAME <> :2",
                std::vector<Param>{std::int64_t{2}, std::string("nobody")});
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  Rows& r = **rows;
  ASSERT_EQ(r.ColumnCount(), 4);
  EXPECT_EQ(r.ColumnName(0), "INSTANCE_ID");
  EXPECT_EQ(r.ColumnName(2), "ALIAS_NAME");

  // Comparing the whole Result with true also fails when Next returns an error, so no separate
  // has_value check is needed.
  ASSERT_EQ(r.Next(), true);
  EXPECT_EQ(r.Int(0).value(), 2);
  EXPECT_EQ(r.Text(1).value(), "Zoë-東京");
  EXPECT_EQ(r.Text(0).value(), "2") << "numbers read as text too";
  ASSERT_EQ(r.Next(), true);
  EXPECT_EQ(r.Text(1).value(), "c3");
  // NULL is a successful read that holds an empty optional, which keeps it apart from both an
  // empty string and a failed read.
  EXPECT_EQ(r.Text(2).value(), std::nullopt);
  EXPECT_EQ(r.Int(2).value(), std::nullopt);
  EXPECT_EQ(r.Int(3).value(), 2);
  EXPECT_EQ(r.Next(), false);
  // Asking again after the end is allowed: the first false set done_, and Next now answers from
  // that flag without another fetch.
  EXPECT_EQ(r.Next(), false);

  // Parameters are numbered from 0 in the vector but from 1 in Oracle, so params[0] is bound at
  // position 1. The variant's type decides between an integer and a text bind.
  EXPECT_THAT(fake_.Calls("bind"), ElementsAre("bind 1 int 2", "bind 2 text 'nobody'"));
  EXPECT_THAT(fake_.Calls("env"), ElementsAre("env mode=0 charset=873 ncharset=873"));
}

TEST_F(OracleDriverTest, NoRowIsAnEmptyResultNotAnError) {
  auto db = Open();
  auto rows = db->Query("SELECT NAME FROM INSTANCE WHERE NAME = :1", std::vector<Param>{std::string("absent")});
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  EXPECT_EQ((*rows)->Next(), false);
  auto read = (*rows)->Text(0);
  ASSERT_FALSE(read.has_value());
  // Next returned false and left onRow_ unset, so Text refuses to read the buffer. The message can
  // still name the column, because Execute described the columns before any row was fetched.
  EXPECT_EQ(read.error().message, "there is no current row to read column 0 (NAME) from");
}

TEST_F(OracleDriverTest, IntAcceptsOnlyWholeNumbersWithinInt64) {
  struct Case {
    int id;
    int column;  // 1: N (NUMBER), 2: S (text as Oracle renders it)
    // With an empty error, nullopt here means that NULL is expected; with an error set, this field
    // is not looked at.
    std::optional<std::int64_t> value;
    std::string error;
  };
  // The error cases show why ParseWholeNumber checks more than the conversion result. For "7a" and
  // "1E+125" from_chars reads 7 and 1 successfully and stops at the letter, so the text left over
  // is what rejects them. "+7" and " 7" fail at their first character, and the numbers past the
  // limits fail as out of range.
  const Case cases[] = {
      {1, 1, INT64_MAX, ""},
      {1, 2, INT64_MIN, ""},
      {5, 1, 0, ""},
      {6, 1, -42, ""},
      {7, 1, std::nullopt, ""},
      {2, 1, {}, "column 1 (N): \"1.5\" is not a whole number within the signed 64-bit range"},
      {3, 1, {}, "column 1 (N): \"-.25\" is not a whole number within the signed 64-bit range"},
      {4, 1, {}, "column 1 (N): \"100000000000000000000\" is not a whole number within the signed 64-bit range"},
      {2, 2, {}, "column 2 (S): \"9223372036854775808\" is not a whole number within the signed 64-bit range"},
      {3, 2, {}, "column 2 (S): \"-9223372036854775809\" is not a whole number within the signed 64-bit range"},
      {4, 2, {}, "column 2 (S): \"1E+125\" is not a whole number within the signed 64-bit range"},
      {5, 2, {}, "column 2 (S): \"+7\" is not a whole number within the signed 64-bit range"},
      {6, 2, {}, "column 2 (S): \" 7\" is not a whole number within the signed 64-bit range"},
      {7, 2, {}, "column 2 (S): \"7a\" is not a whole number within the signed 64-bit range"},
  };
  auto db = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.id) + " column " + std::to_string(c.column));
    // The same text is run for each case with another ID, so the kept statement is bound and
    // executed afresh. The rows must be declared inside the loop: they go at the end of each pass,
    // and a Query made while they were open would be refused.
    auto rows = db->Query("SELECT ID, N, S FROM VALS WHERE ID = :1", std::vector<Param>{std::int64_t{c.id}});
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    ASSERT_EQ((*rows)->Next(), true);
    auto value = (*rows)->Int(c.column);
    if (c.error.empty()) {
      ASSERT_TRUE(value.has_value()) << value.error().message;
      EXPECT_EQ(*value, c.value);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().message, c.error);
    }
  }
}

TEST_F(OracleDriverTest, ValueLongerThanItsBufferIsAReadFailure) {
  auto db = Open();
  // The column is described as 10 bytes but holds 300 (SQLite does not
  // enforce the length), more than the driver makes room for.
  auto rows = db->Query("SELECT ID, SHORT FROM VALS WHERE ID = 8");
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ((*rows)->Next(), true);
  // BufferSize makes 40 bytes of the described 10 and raises that to its minimum of 256, so 300
  // bytes do not fit. Next still succeeds, and the failure appears when this column is read.
  auto value = (*rows)->Text(1);
  ASSERT_FALSE(value.has_value());
  EXPECT_THAT(value.error().message, HasSubstr("column 1 (SHORT): the value is longer than"));
  EXPECT_EQ((*rows)->Int(0).value(), 8) << "the other columns of the row stay readable";
}

TEST_F(OracleDriverTest, OracleErrorTextsArriveUnchanged) {
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string sql;
    std::string error;
  };
  // The failures come from the login, an unknown table and the execution. Whole messages are
  // compared, so a prefix added by the driver would fail the test.
  const Case cases[] = {
      {{{"TARNWICK_FAKE_OCI_DB", std::nullopt}}, "SELECT 1", "ORA-12541: TNS:no listener"},
      {{{"TARNWICK_FAKE_OCI_LOGON_ERROR", "ORA-01017: invalid username/password; logon denied"}},
       "SELECT 1",
       "ORA-01017: invalid username/password; logon denied"},
      {{}, "SELECT NAME FROM MISSING_TABLE", "ORA-00942: table or view does not exist"},
      {{{"TARNWICK_FAKE_OCI_EXECUTE_ERROR", "ORA-01013: user requested cancel of current operation"}},
       "SELECT 1",
       "ORA-01013: user requested cancel of current operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Set before the Query, which is when the client is first called, and declared inside the loop
    // so that one case's settings do not reach the next.
    ScopedEnvironment env(c.env);
    auto db = Open();
    auto rows = db->Query(c.sql);
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().message, c.error);
  }
}

TEST_F(OracleDriverTest, FailedLoginNeverShowsThePassword) {
  ScopedEnvironment env(std::map<std::string, std::optional<std::string>>{
      {"TARNWICK_FAKE_OCI_LOGON_ERROR", "ORA-01017: invalid username/password; logon denied"}});
  auto db = Open();
  auto rows = db->Query("SELECT 1");
  ASSERT_FALSE(rows.has_value());
  EXPECT_THAT(rows.error().message, Not(HasSubstr("s3cret-pw")));
  // It went to the client as the password, not inside the connect string.
  EXPECT_THAT(fake_.Calls("logon"),
              ElementsAre("logon user=scott password=s3cret-pw "
                          "db=db.example.com:1521/ORCL?connect_timeout=30&transport_connect_timeout=30"));
}

TEST_F(OracleDriverTest, OneConnectionServesStatementsOneAtATime) {
  // The IPv6 host is given without brackets; the logon line expected at the end has them, added by
  // HostPart.
  auto db = Open({"2001:db8::7", 1600, "svc.example.com", "scott", "tiger"});
  // The second round shows that a refused statement does no lasting harm and that destroying the
  // rows at the end of the first round lets the next Query through.
  for (int round = 0; round < 2; ++round) {
    auto rows = db->Query("SELECT NAME FROM INSTANCE");
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    ASSERT_EQ((*rows)->Next(), true);
    // Query refuses this before it looks up or prepares the statement, so the attempt leaves no
    // trace in the call log below.
    auto second = db->Query("SELECT NAME FROM INSTANCE");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message, "the rows of the previous statement are still open");
  }
  auto last = db->Query("SELECT NAME FROM INSTANCE WHERE INSTANCE_ID = :1", std::vector<Param>{std::int64_t{1}});
  ASSERT_TRUE(last.has_value()) << last.error().message;
  db.reset();  // rows outlive the handle; the session ends with the last of them
  // The rows hold their own shared reference to the session, so the connection is still there to
  // fetch from.
  ASSERT_EQ((*last)->Next(), true);
  EXPECT_EQ((*last)->Text(0).value(), "a1b2");
  // Drops the last reference to the session, whose destructor releases the statements and then
  // logs off. It has to come before the log is read. The two rounds share one prepare but execute
  // twice, and the two different texts account for the two releases.
  last->reset();

  // Every round trip after the logon is bounded; each statement is prepared
  // once, with rows fetched ahead, and kept until the session ends.
  EXPECT_THAT(
      fake_.Calls(),
      ElementsAre("env mode=0 charset=873 ncharset=873",
                  "logon user=scott password=tiger db=[2001:db8::7]:1600/svc.example.com"
                  "?connect_timeout=30&transport_connect_timeout=30",
                  "attr call_timeout=120000", "prepare SELECT NAME FROM INSTANCE", "attr prefetch_rows=1000",
                  "execute iters=0", "execute iters=0", "prepare SELECT NAME FROM INSTANCE WHERE INSTANCE_ID = :1",
                  "attr prefetch_rows=1000", "bind 1 int 1", "execute iters=0", "release", "release", "logoff"));
}

TEST_F(OracleDriverTest, AStatementThatHangsOnTheServerFailsAtTheCallTimeout) {
  // The fake fails at once where the real client would wait out the 120 s.
  ScopedEnvironment env(std::map<std::string, std::optional<std::string>>{{"TARNWICK_FAKE_OCI_HANG_ON", "VALS"}});
  auto db = Open();
  auto rows = db->Query("SELECT N FROM VALS");
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().message, "ORA-03156: OCI call timed out");
  // The failed statement left no rows open and the session in place, so the same handle can run
  // another one, here on a table that the hang setting does not name.
  auto next = db->Query("SELECT NAME FROM INSTANCE");
  ASSERT_TRUE(next.has_value()) << next.error().message;
}

TEST_F(OracleDriverTest, BadConnectionSettingsFailTheFirstStatement) {
  // Host, port and service are checked after the library is loaded but before the environment is
  // created, so the fake library is still needed to get this far.
  auto db = Open({"db.example.com/other", 1521, "ORCL", "scott", "tiger"});
  auto rows = db->Query("SELECT 1");
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().message, "the Oracle host \"db.example.com/other\" is not a host name or IP address");
  // ElementsAre with no arguments matches an empty list: the slash in the host stopped the attempt
  // before any login.
  EXPECT_THAT(fake_.Calls("logon"), ElementsAre());
}

}  // namespace
}  // namespace tarnwick::db
