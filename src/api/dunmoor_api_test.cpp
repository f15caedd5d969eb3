#include "api/dunmoor_api.h"

#include <gtest/gtest.h>

#include "local_http_server.h"

namespace tarnwick::api {
namespace {

using testing::LocalHttpServer;
using testing::RecordedRequest;
using testing::Reply;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The headers the client chose, without those the HTTP library adds itself.
HeaderList OwnHeaders(const RecordedRequest& request) {
  HeaderList own;
  for (const auto& header : request.headers) {
    // The names are compared with regard to case, and the order of the remaining headers is kept,
    // so a comparison with the result also fails on a reordered or extra header.
    if (header.first != "Host" && header.first != "User-Agent" && header.first != "Content-Length" &&
        header.first != "Connection")
      own.push_back(header);
  }
  return own;
}

class DunmoorApi : public ::testing::Test {
 protected:
  http::Client client{http::ClientSettings{{std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)}}};
  LocalHttpServer server{[this](const RecordedRequest& r) { return reply ? reply(r) : Reply::With(200); }};
  std::function<Reply(const RecordedRequest&)> reply;
};

TEST_F(DunmoorApi, LoginSendsTheJsonObjectAndReturnsTheBodyVerbatim) {
  reply = [](const RecordedRequest&) { return Reply::With(200, " tok en ", "application/json"); };
  Result<std::string> token = GetDunmoorBearerToken(client, "ad\"min\\", "p\x01w\nd é<&>", server.BaseUrl() + "/");
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_EQ(*token, " tok en ");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "//api/auth/login");
  EXPECT_EQ(OwnHeaders(requests[0]), (HeaderList{{"Accept", "text/plain"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(requests[0].body, "{\"username\":\"ad\\\"min\\\\\",\"password\":\"p\\u0001w\\nd é<&>\"}");
  EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(requests[0].body.size()));
}

TEST_F(DunmoorApi, ATokenThatCannotGoIntoAHeaderIsRefusedAtLogin) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"", "the server answered the login with an empty token"},
      {"tok\r\n",
       "the server answered the login with a token that holds a control character (0x0d at byte 4 of 5); "
       "it is not used"},
      {"a\x0b",
       "the server answered the login with a token that holds a control character (0x0b at byte 2 of 2); "
       "it is not used"},
      {"\x1b[31m",
       "the server answered the login with a token that holds a control character (0x1b at byte 1 of 5); "
       "it is not used"},
      {"tok\x7f",
       "the server answered the login with a token that holds a control character (0x7f at byte 4 of 4); "
       "it is not used"},
      {std::string("a\0b", 3),
       "the server answered the login with a token that holds a control character (0x00 at byte 2 of 3); "
       "it is not used"},
      {"\ttok",
       "the server answered the login with a token that holds a control character (0x09 at byte 1 of 4); "
       "it is not used"},
  };
  for (const Case& c : cases) {
    reply = [&](const RecordedRequest&) { return Reply::With(200, c.body); };
    Result<std::string> token = GetDunmoorBearerToken(client, "u", "p", server.BaseUrl());
    ASSERT_FALSE(token) << c.body;
    EXPECT_EQ(token.error().message, c.error);
  }
  // Spaces and any other text still go out as they came.
  for (std::string body : {"a b", "  ", "t\xc3\xa9", "\xff"}) {
    reply = [&](const RecordedRequest&) { return Reply::With(200, body); };
    Result<std::string> token = GetDunmoorBearerToken(client, "u", "p", server.BaseUrl());
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(*token, body);
  }
}

TEST_F(DunmoorApi, ATokenLongerThan16KiBIsRefused) {
  const std::string longest(kMaxTokenBytes, 't');
  reply = [&](const RecordedRequest&) { return Reply::With(200, longest); };
  Result<std::string> token = GetDunmoorBearerToken(client, "u", "p", server.BaseUrl());
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_EQ(token->size(), kMaxTokenBytes);
  // Declared, or sent without end: the login reads no more than the bound.
  for (Reply answer : {Reply::With(200, longest + "t"),
                       Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", [](std::string& next) {
                         next = "10000\r\n" + std::string(0x10000, 't') + "\r\n";
                         return true;
                       })}) {
    reply = [&](const RecordedRequest&) { return answer; };
    token = GetDunmoorBearerToken(client, "u", "p", server.BaseUrl());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message,
              "the server answered the login with more than 16 KiB, longer than any token; it is not used");
  }
}

TEST_F(DunmoorApi, ARedirectedPutIsTheAgentsFailure) {
  for (int status : {301, 302, 303}) {
    reply = [status](const RecordedRequest& r) {
      return r.target == "/elsewhere" ? Reply::With(200) : Reply::Redirect(status, "/elsewhere");
    };
    auto assigned = ReassignUnassignedAgentToApplication(client, 42, 1, server.BaseUrl(), "t");
    ASSERT_FALSE(assigned);
    EXPECT_EQ(assigned.error().message, "failed to restore agent 42, status code: " + std::to_string(status));
    auto undeleted = RestoreDeletedAgent(client, 43, server.BaseUrl(), "t");
    ASSERT_FALSE(undeleted);
    EXPECT_EQ(undeleted.error().message, "failed to restore agent 43, status code: " + std::to_string(status));
  }
  for (const RecordedRequest& request : server.Requests()) EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(server.Requests().size(), 6u);
  // Within the origin, a 307 or 308 repeats the PUT with its body.
  reply = [](const RecordedRequest& r) {
    return r.target == "/elsewhere" ? Reply::With(200) : Reply::Redirect(308, "/elsewhere");
  };
  ASSERT_TRUE(RestoreDeletedAgent(client, 44, server.BaseUrl(), "t"));
  EXPECT_EQ(server.Requests().back().method, "PUT");
  EXPECT_EQ(server.Requests().back().body, "{\"applicationId\":null,\"undelete\":true}");
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Bearer t");
}

TEST_F(DunmoorApi, ApplicationsRequestAndDecoding) {
  reply = [](const RecordedRequest&) {
    return Reply::With(200, R"([{"id":3,"name":"Payments","extra":[1]},{"ID":4,"NAME":"Billing"},{}])",
                       "application/json");
  };
  Result<std::vector<DunmoorApplication>> apps = GetApplications(client, server.BaseUrl(), "tok");
  ASSERT_TRUE(apps) << apps.error().message;
  ASSERT_EQ(apps->size(), 3u);
  EXPECT_EQ((*apps)[0].ID, 3);
  EXPECT_EQ((*apps)[0].Name, "Payments");
  EXPECT_EQ((*apps)[1].ID, 4);
  EXPECT_EQ((*apps)[1].Name, "Billing");
  EXPECT_EQ((*apps)[2].ID, 0);
  EXPECT_EQ((*apps)[2].Name, "");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/applications");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].Header("Content-Length"), std::nullopt);
  EXPECT_EQ(OwnHeaders(requests[0]), (HeaderList{{"Accept", "application/json"}, {"Authorization", "Bearer tok"}}));
}

TEST_F(DunmoorApi, InstanceCallsSendTheirBodies) {
  ASSERT_TRUE(ReassignUnassignedAgentToApplication(client, 42, -9, server.BaseUrl(), "t k"));
  ASSERT_TRUE(RestoreDeletedAgent(client, 7, server.BaseUrl(), "t k"));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const HeaderList expected{
      {"Accept", "application/json"}, {"Authorization", "Bearer t k"}, {"Content-Type", "application/json"}};
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/api/instances/42");
  EXPECT_EQ(requests[0].body, "{\"applicationId\":-9}");
  EXPECT_EQ(OwnHeaders(requests[0]), expected);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, "/api/instances/7");
  EXPECT_EQ(requests[1].body, "{\"applicationId\":null,\"undelete\":true}");
  EXPECT_EQ(OwnHeaders(requests[1]), expected);
}

TEST_F(DunmoorApi, OnlyStatus200Succeeds) {
  for (int status : {201, 204, 302, 401, 500}) {
    reply = [status](const RecordedRequest&) { return Reply::With(status, "[]"); };
    std::string code = std::to_string(status);
    auto token = GetDunmoorBearerToken(client, "u", "p", server.BaseUrl());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message, "failed to get bearer token, status code: " + code);
    auto apps = GetApplications(client, server.BaseUrl(), "t");
    ASSERT_FALSE(apps);
    EXPECT_EQ(apps.error().message, "failed to get applications, status code: " + code);
    auto assigned = ReassignUnassignedAgentToApplication(client, 42, 1, server.BaseUrl(), "t");
    ASSERT_FALSE(assigned);
    EXPECT_EQ(assigned.error().message, "failed to restore agent 42, status code: " + code);
    auto undeleted = RestoreDeletedAgent(client, 43, server.BaseUrl(), "t");
    ASSERT_FALSE(undeleted);
    EXPECT_EQ(undeleted.error().message, "failed to restore agent 43, status code: " + code);
  }
}

TEST_F(DunmoorApi, ATokenEndingInALineBreakIsNeverSent) {
  auto apps = GetApplications(client, server.BaseUrl(), "tok\n");
  ASSERT_FALSE(apps);
  EXPECT_EQ(apps.error().message,
            "GET \"" + server.BaseUrl() +
                "/api/applications\": invalid value for header \"Authorization\": it contains a line break or NUL "
                "character; request not sent");
  auto assigned = ReassignUnassignedAgentToApplication(client, 5, 1, server.BaseUrl(), "tok\r\n");
  ASSERT_FALSE(assigned);
  EXPECT_TRUE(assigned.error().message.starts_with("PUT \"" + server.BaseUrl() + "/api/instances/5\": "));
  EXPECT_TRUE(server.Requests().empty());
}

TEST(DunmoorApiDecode, AcceptedBodies) {
  // When a member appears twice under different spellings, the later value wins: 5 then 6 gives 6.
  // A null does not overwrite, so 5 then null stays 5. Both ends of the int64 range are accepted,
  // and -0 reads as 0.
  struct Case {
    const char* body;
    std::vector<std::pair<std::int64_t, std::string>> apps;
  } cases[] = {
      {"null", {}},
      {" null\n", {}},
      {"[]", {}},
      {R"([{"Id":1,"nAmE":"a"}])", {{1, "a"}}},
      {R"([{"id":null,"name":null}])", {{0, ""}}},
      {R"([{"id":5,"ID":null}])", {{5, ""}}},
      {R"([{"id":5,"ID":6,"name":"x","Name":"y"}])", {{6, "y"}}},
      {R"([{"id":9223372036854775807},{"id":-9223372036854775808},{"id":-0}])",
       {{INT64_MAX, ""}, {INT64_MIN, ""}, {0, ""}}},
      {R"([{"name":"\u00e9\n","other":{"id":"x"}}])", {{0, "é\n"}}},
  };
  for (const Case& c : cases) {
    auto apps = DecodeApplications(c.body);
    ASSERT_TRUE(apps) << c.body << ": " << apps.error().message;
    // DunmoorApplication has no equality operator, so the fields are copied into pairs that can be
    // compared.
    std::vector<std::pair<std::int64_t, std::string>> got;
    for (const auto& app : *apps) got.emplace_back(app.ID, app.Name);
    EXPECT_EQ(got, c.apps) << c.body;
  }
}

TEST(DunmoorApiDecode, RefusedBodies) {
  // An id is judged by how it is written, not only by its value: 7.0 and 1e3 are refused though
  // both are whole. The two long numbers lie one past either end of int64. Elements count from 0,
  // and the error spells the member name as the body does, "Name" in one case.
  struct Case {
    const char* body;
    const char* error;  // the start of the error text
  } cases[] = {
      {"", "parse error at line 1, column 1"},
      {"[{", "parse error"},
      {"[] x", "parse error"},
      {"{}", "cannot decode applications: expected a JSON array, got object"},
      {"\"x\"", "cannot decode applications: expected a JSON array, got string"},
      {"[1]", "cannot decode applications: element 0: expected a JSON object, got number"},
      {"[{},null]", "cannot decode applications: element 1: expected a JSON object, got null"},
      {R"([{"id":7.5}])",
       "cannot decode applications: element 0: \"id\" must be a whole number within the signed "
       "64-bit range, got 7.5"},
      {R"([{"id":7.0}])", "cannot decode applications: element 0: \"id\" must be a whole number"},
      {R"([{"id":1e3}])", "cannot decode applications: element 0: \"id\" must be a whole number"},
      {R"([{"id":"7"}])", "cannot decode applications: element 0: \"id\" must be a whole number"},
      {R"([{"id":true}])", "cannot decode applications: element 0: \"id\" must be a whole number"},
      {R"([{"id":9223372036854775808}])", "cannot decode applications: element 0: \"id\" must be a whole number"},
      {R"([{"id":-9223372036854775809}])", "cannot decode applications: element 0: \"id\" must be a whole number"},
      {R"([{"id":1},{"Name":5}])", "cannot decode applications: element 1: \"Name\" must be a string, got 5"},
      {R"([{"name":["a"]}])", "cannot decode applications: element 0: \"name\" must be a string"},
  };
  for (const Case& c : cases) {
    auto apps = DecodeApplications(c.body);
    ASSERT_FALSE(apps) << c.body;
    EXPECT_TRUE(apps.error().message.starts_with(c.error)) << c.body << " → " << apps.error().message;
  }
}

TEST(DunmoorApiDecode, AnyDepthGivesAClearErrorOrIsSkipped) {
  // 100,000 nested arrays would overflow the stack of a reader that calls itself for each level.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    std::string body;
    const char* error;  // nothing: accepted
  } cases[] = {
      {R"([{"id":)" + deep + "}]",
       "cannot decode applications: element 0: \"id\" must be a whole number within the "
       "signed 64-bit range, got an array"},
      {R"([{"name":)" + deep + "}]", "cannot decode applications: element 0: \"name\" must be a string, got an array"},
      {R"([{"Name":{"a":)" + deep + "}}]",
       "cannot decode applications: element 0: \"Name\" must be a string, got an object"},
      {"[" + deep + "]", "cannot decode applications: element 0: expected a JSON object, got array"},
      {deep, "cannot decode applications: element 0: expected a JSON object, got array"},
      {R"([{"id":1,"other":)" + deep + R"(,"name":"kept"}])", nullptr},
  };
  for (const Case& c : cases) {
    auto apps = DecodeApplications(c.body);
    // In the accepted body the deep value belongs to an unknown member and "name" follows it, so
    // "kept" arrives only if skipping stops at exactly the matching bracket.
    if (!c.error) {
      ASSERT_TRUE(apps) << apps.error().message;
      ASSERT_EQ(apps->size(), 1u);
      EXPECT_EQ((*apps)[0].Name, "kept");
      continue;
    }
    ASSERT_FALSE(apps);
    EXPECT_EQ(apps.error().message, c.error);
  }
}

TEST(DunmoorApiDecode, BadValuesAreShownShortAndOnOneLine) {
  // The doubled backslash puts the JSON escape itself into the body; the escape character first
  // appears when the reader decodes the string.
  const std::string longText = "\\u001b[2J" + std::string(1000, 'a');  // JSON for ESC [ 2 J a...
  auto apps = DecodeApplications(R"([{"id":")" + longText + R"("}])");
  ASSERT_FALSE(apps);
  const std::string& text = apps.error().message;
  // The value alone has over 1000 characters, so a text below 500 proves that it was cut.
  EXPECT_LT(text.size(), 500u) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_TRUE(
      text.starts_with("cannot decode applications: element 0: \"id\" must be a whole number within the "
                       "signed 64-bit range, got \"\\x1b[2J"))
      << text;
}

TEST(DunmoorApiDecode, ALongNumberIsRefusedBeforeItIsReadAndShownShort) {
  // Ten MiB of digits: refused before the reader converts them (MinGW's
  // strtod takes quadratic time), with a short message.
  auto huge = DecodeApplications("[{\"id\":1." + std::string(10 << 20, '5') + "}]");
  ASSERT_FALSE(huge);
  // Bytes count from 1: [{"id": takes seven, so the number starts at byte 8.
  EXPECT_EQ(huge.error().message, "cannot decode applications: a number of more than 1000 characters starts at byte 8");
  // A long one within the bound is shown cut in the type error.
  auto apps = DecodeApplications("[{\"id\":1." + std::string(900, '5') + "}]");
  // This number has 902 characters, below the limit of 1000, so it is read and then refused for
  // not being whole.
  ASSERT_FALSE(apps);
  EXPECT_LT(apps.error().message.size(), 500u);
  EXPECT_TRUE(apps.error().message.ends_with(" bytes)")) << apps.error().message;
  // Digits inside strings are no number.
  EXPECT_TRUE(DecodeApplications("[{\"name\":\"" + std::string(5000, '7') + "\"}]"));
}

TEST(DunmoorApiDecode, TheNumberOfApplicationsIsBounded) {
  // The body starts with one element and the loop adds kMaxApplications - 1 more, which gives
  // exactly the bound. The closing bracket is left off so that the same text can be extended by
  // one element for the refusal.
  std::string body = "[{}";
  for (std::size_t i = 1; i < kMaxApplications; ++i) body += ",{}";
  auto most = DecodeApplications(body + "]");
  ASSERT_TRUE(most) << most.error().message;
  EXPECT_EQ(most->size(), kMaxApplications);
  auto tooMany = DecodeApplications(body + ",{}]");
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message,
            "cannot decode applications: more than " + std::to_string(kMaxApplications) + " applications");
}

TEST(DunmoorApiDecode, StringsAreBoundedSoTheReaderNeverHoldsAHugeOne) {
  const std::string longest(kMaxJsonString, 'n');
  auto fits = DecodeApplications(R"([{"name":")" + longest + R"("}])");
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ((*fits)[0].Name.size(), kMaxJsonString);
  // An escaped quotation mark does not end the string.
  for (const std::string& body : {R"([{"name":")" + longest + R"(x"}])", R"([{"id":1,"x":"\")" + longest + R"("}])",
                                  R"([{")" + longest + R"(x":1}])"}) {
    // The three bodies hold a value one character too long, a value that gets too long through its
    // leading escaped quotation mark, and a member name one too long. If the escaped mark ended
    // the string, the second body would give a syntax error instead.
    auto apps = DecodeApplications(body);
    ASSERT_FALSE(apps);
    EXPECT_TRUE(
        apps.error().message.starts_with("cannot decode applications: a string of more than 1 MiB starts at "
                                         "byte "))
        << apps.error().message;
  }
}

TEST(DunmoorApiLogin, BodyIsAnObjectOfTwoJsonStrings) {
  EXPECT_EQ(LoginBody("", ""), R"({"username":"","password":""})");
  // The tab is escaped, but the slash, DEL and U+2028 (the bytes e2 80 a8) go out as they are.
  EXPECT_EQ(LoginBody("a\tb/", "\x7f\xe2\x80\xa8"), "{\"username\":\"a\\tb/\",\"password\":\"\x7f\xe2\x80\xa8\"}");
  // Bytes that are not UTF-8 still give valid JSON.
  EXPECT_EQ(LoginBody("\xff", "p"), "{\"username\":\"\xef\xbf\xbd\",\"password\":\"p\"}");
}

}  // namespace
}  // namespace tarnwick::api
