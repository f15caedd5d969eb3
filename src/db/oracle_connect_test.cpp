/*
 * Checks how OracleConnectString validates host, port and service name and joins them into one
 * string. A single table drives the test: a case holds either the expected start of the string or
 * the whole error message, and the loop compares it with what came back. For successes it then
 * checks the timeout options and that the password is absent.
 */
#include "db/oracle_connect.h"

#include <gtest/gtest.h>

namespace tarnwick::db {
namespace {

TEST(OracleConnectStringTest, JoinsHostPortAndServiceWithABoundedConnectTime) {
  struct Case {
    std::string host;
    std::int64_t port;
    std::string service;
    std::string result;  // the part before '?', or the error
  };
  const Case cases[] = {
      {"db.example.com", 1521, "ORCL", "db.example.com:1521/ORCL"},
      {"10.0.0.7", 1600, "svc.example.com", "10.0.0.7:1600/svc.example.com"},
      {"::1", 1521, "XE", "[::1]:1521/XE"},
      {"fe80::1%eth0", 1521, "XE", "[fe80::1%eth0]:1521/XE"},
      {"[2001:db8::1]", 1521, "XE", "[2001:db8::1]:1521/XE"},
      {"", 1521, "XE", "the Oracle host is empty"},
      {"db host", 1521, "XE", "the Oracle host \"db host\" is not a host name or IP address"},
      {"db/XE?x=1", 1521, "XE", "the Oracle host \"db/XE?x=1\" is not a host name or IP address"},
      {"[db]", 1521, "XE", "the Oracle host \"[db]\" is not a host name or IP address"},
      {"db", 0, "XE", "the Oracle port 0 is not between 1 and 65535"},
      {"db", 65536, "XE", "the Oracle port 65536 is not between 1 and 65535"},
      {"db", 65535, "XE", "db:65535/XE"},
      {"db", 1521, "", "the Oracle service name is empty"},
      {"db", 1521, "XE?connect_timeout=0",
       "the Oracle service name \"XE?connect_timeout=0\" holds characters a service name cannot have"},
      {"db", 1521, "X E", "the Oracle service name \"X E\" holds characters a service name cannot have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + c.service);
    auto text = OracleConnectString({c.host, c.port, c.service, "user", "password"});
    // Only a success is cut at '?'. An error is compared whole, since it may quote a '?' from the
    // input, as the host "db/XE?x=1" does.
    std::string got = text ? text->substr(0, text->find('?')) : text.error().message;
    EXPECT_EQ(got, c.result);
    if (text) {
      // The 30 is kOracleConnectTimeoutSeconds written out, so a change of that constant must be
      // made here too.
      EXPECT_EQ(text->substr(text->find('?')), "?connect_timeout=30&transport_connect_timeout=30");
      EXPECT_EQ(text->find("password"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tarnwick::db
