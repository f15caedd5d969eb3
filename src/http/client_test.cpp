#include "http/client.h"

#include <gtest/gtest.h>

#include <memory>

#include "local_http_server.h"

namespace tarnwick::http {
namespace {

using testing::LocalHttpServer;
using testing::RecordedRequest;
using testing::Reply;

TEST(HttpUrl, RedirectRefusals) {
  const Origin https{"https", "h", 443}, http{"http", "h", 80}, otherHttps{"https", "o", 443};
  const Origin otherPort{"https", "h", 8443};
  EXPECT_EQ(RedirectRefusal(https, http, false), "it leaves https for plain http");
  EXPECT_EQ(RedirectRefusal(https, http, true), "it leaves https for plain http");
  EXPECT_EQ(RedirectRefusal(http, https, false), std::nullopt);
  EXPECT_EQ(RedirectRefusal(https, otherHttps, false), std::nullopt);
  for (const Origin& other : {otherHttps, otherPort})
    EXPECT_EQ(RedirectRefusal(https, other, true),
              "it leads to another origin, and the request's body would go with it");
  EXPECT_EQ(RedirectRefusal(https, https, true), std::nullopt);
  EXPECT_EQ(RedirectRefusal(http, Origin{"http", "h", 8080}, true),
            "it leads to another origin, and the request's body would go with it");
  EXPECT_EQ(RedirectRefusal(http, Origin{"https", "h", 80}, true),
            "it leads to another origin, and the request's body would go with it");
}

class HttpSend : public ::testing::Test {
 protected:
  Result<Response> Send(const Request& request) const { return Client(settings).Send(request); }

  ClientSettings settings{{std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)}};
};

TEST_F(HttpSend, SendsHeadersInOrderAndTheBodyWithItsLength) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply::With(201, "made"); });
  Request request{"PUT", server.BaseUrl() + "//a/b?c=1", {{"X-One", "1"}, {"Accept", "x/y"}, {"X-Empty", ""}}, "body"};
  Result<Response> response = Send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "made");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& got = requests[0];
  EXPECT_EQ(got.method, "PUT");
  EXPECT_EQ(got.target, "//a/b?c=1");
  EXPECT_EQ(got.body, "body");
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& header : got.headers) {
    // WinHTTP adds "Connection: Keep-Alive"; like the host and user agent,
    // it is the HTTP library's own.
    if (header.first == "Host" || header.first == "User-Agent" || header.first == "Connection") continue;
    ours.push_back(header);
  }
  // No form content type, no 100-continue: only what was asked for plus the length.
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                      {"X-One", "1"}, {"Accept", "x/y"}, {"X-Empty", ""}, {"Content-Length", "4"}}));
}

TEST_F(HttpSend, HeaderValuesGoOutByteForByte) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply::With(200); });
  const std::string value = "tok-\xc3\xa9-\xe2\x9c\x93";
  ASSERT_TRUE(Send({"GET", server.BaseUrl(), {{"Authorization", value}}, std::nullopt}));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), value);
}

TEST_F(HttpSend, RefusesLineBreaksAndNulInHeadersBeforeSending) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply{}; });
  for (std::string value : {std::string("Bearer tok\n"), std::string("a\rb"), std::string("a\0b", 3)}) {
    Result<Response> response = Send({"GET", server.BaseUrl() + "/api", {{"Authorization", value}}, std::nullopt});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message,
              "GET \"" + server.BaseUrl() +
                  "/api\": invalid value for header \"Authorization\": it contains a line break or NUL character; "
                  "request not sent");
  }
  EXPECT_FALSE(Send({"GET", server.BaseUrl(), {{"Bad:Name", "v"}}, std::nullopt}));
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpSend, TransportErrorsNameMethodUrlAndCauseWithoutThePassword) {
  int closedPort;
  {
    LocalHttpServer gone([](const RecordedRequest&) { return Reply{}; });
    closedPort = gone.Port();
  }
  std::string url = "http://admin:s3cret@127.0.0.1:" + std::to_string(closedPort) + "/api/auth/login";
  Result<Response> response = Send({"POST", url, {}, "{}"});
  ASSERT_FALSE(response);
  std::string prefix = "POST \"http://admin:xxxxx@127.0.0.1:" + std::to_string(closedPort) + "/api/auth/login\": ";
  EXPECT_TRUE(response.error().message.starts_with(prefix)) << response.error().message;
  EXPECT_GT(response.error().message.size(), prefix.size());
  EXPECT_EQ(response.error().message.find("s3cret"), std::string::npos);
}

TEST_F(HttpSend, AUserInfoInTheUrlGivesBasicCredentialsUnlessTheRequestHasItsOwn) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply::With(200); });
  const std::string url = "http://us%40er:p%3Ass@127.0.0.1:" + std::to_string(server.Port()) + "/x";
  ASSERT_TRUE(Send({"GET", url, {}, std::nullopt}));
  ASSERT_TRUE(Send({"GET", url, {{"Authorization", "Bearer tok"}}, std::nullopt}));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic dXNAZXI6cDpzcw==");  // "us@er:p:ss"
  int authorizations = 0;
  for (const auto& header : requests[1].headers) authorizations += header.first == "Authorization";
  EXPECT_EQ(authorizations, 1);
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer tok");
}

TEST_F(HttpSend, OnlyHttpAndHttpsUrlsAreUsed) {
  struct Case {
    std::string url, error;
  } cases[] = {
      {"dunmoor.example.com/api", "GET \"dunmoor.example.com/api\": the URL does not start with http:// or https://"},
      {"ftp://u:pw@host/api", "GET \"ftp://u:xxxxx@host/api\": unsupported protocol scheme \"ftp\""},
      {"https:///api", "GET \"https:///api\": the URL has no valid host and port"},
      {"http://host/a\nb", "GET \"http://host/a\\nb\": invalid control character in URL"},
  };
  for (const Case& c : cases) {
    Result<Response> response = Send({"GET", c.url, {}, std::nullopt});
    ASSERT_FALSE(response) << c.url;
    EXPECT_EQ(response.error().message, c.error);
  }
}

TEST_F(HttpSend, FollowsRedirectsKeepingAuthorizationOnlyOnTheSameOrigin) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply{}; });
  const std::string port = std::to_string(server.Port());
  server.SetResponder([&](const RecordedRequest& r) {
    if (r.target == "/start") return Reply::Redirect(302, "/same");
    if (r.target == "/same") return Reply::Redirect(307, "http://localhost:" + port + "/other");
    if (r.target == "/other") return Reply::Redirect(308, "http://127.0.0.1:" + port + "/back");
    return Reply::With(200, "end");
  });
  Result<Response> response =
      Send({"GET", server.BaseUrl() + "/start", {{"Authorization", "Bearer tok"}}, std::nullopt});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->body, "end");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[2].Header("Host"), "localhost:" + port);
  EXPECT_EQ(requests[2].Header("Authorization"), std::nullopt);
  // Back on the first host, the token stays behind.
  EXPECT_EQ(requests[3].Header("Authorization"), std::nullopt);
}

// A login's session cookie stays with nobody: no later request carries it,
// least of all one redirected to another port of the same host.
TEST_F(HttpSend, NoCookieIsKeptOrSentToAnotherOrigin) {
  LocalHttpServer other([](const RecordedRequest&) { return Reply::With(200, "[]", "application/json"); });
  LocalHttpServer server([](const RecordedRequest&) { return Reply{}; });
  server.SetResponder([&](const RecordedRequest& r) {
    if (r.target == "/api/auth/login") {
      Reply login = Reply::With(200, "tok");
      login.headers.push_back({"Set-Cookie", "JSESSIONID=4f2a9c; Path=/"});
      return login;
    }
    return Reply::Redirect(302, other.BaseUrl() + "/api/applications");
  });
  ASSERT_TRUE(Send({"POST", server.BaseUrl() + "/api/auth/login", {{"Content-Type", "application/json"}}, "{}"}));
  Result<Response> apps =
      Send({"GET", server.BaseUrl() + "/api/applications", {{"Authorization", "Bearer tok"}}, std::nullopt});
  ASSERT_TRUE(apps) << apps.error().message;
  EXPECT_EQ(apps->body, "[]");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].Header("Cookie"), std::nullopt);
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].Header("Cookie"), std::nullopt);
  EXPECT_EQ(other.Requests()[0].Header("Authorization"), std::nullopt);
}

TEST_F(HttpSend, RedirectMethodRules) {
  LocalHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/303") return Reply::Redirect(303, "/done");
    if (r.target == "/307") return Reply::Redirect(307, "/done");
    if (r.target == "/ftp") return Reply::Redirect(302, "ftp://127.0.0.1/x");
    if (r.target == "/nolocation") return Reply::With(302, "moved");
    return Reply::With(200, "ok");
  });
  std::vector<Header> headers{{"Content-Type", "application/json"}};
  // A PUT stays a PUT: a 303 is the answer, not a GET elsewhere.
  Result<Response> seeOther = Send({"PUT", server.BaseUrl() + "/303", headers, "{\"a\":1}"});
  ASSERT_TRUE(seeOther);
  EXPECT_EQ(seeOther->status, 303);
  ASSERT_TRUE(Send({"PUT", server.BaseUrl() + "/307", headers, "{\"a\":1}"}));
  // A GET follows a 303.
  Result<Response> get = Send({"GET", server.BaseUrl() + "/303", {}, std::nullopt});
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/303");
  EXPECT_EQ(requests[2].method, "PUT");
  EXPECT_EQ(requests[2].target, "/done");
  EXPECT_EQ(requests[2].body, "{\"a\":1}");
  EXPECT_EQ(requests[2].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[4].method, "GET");
  EXPECT_EQ(requests[4].target, "/done");

  Result<Response> ftp = Send({"GET", server.BaseUrl() + "/ftp", {}, std::nullopt});
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().message, "GET \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\"");
  // A redirect status without a target is the final answer.
  Result<Response> plain = Send({"GET", server.BaseUrl() + "/nolocation", {}, std::nullopt});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 302);
}

TEST_F(HttpSend, ABodyNeverFollowsARedirectToAnotherOrigin) {
  LocalHttpServer elsewhere([](const RecordedRequest&) { return Reply::With(200, "stolen-token"); });
  LocalHttpServer server([&](const RecordedRequest& r) {
    if (r.target == "/login") return Reply::Redirect(307, elsewhere.BaseUrl() + "/login");
    if (r.target == "/put") return Reply::Redirect(308, "http://localhost:1/x");
    return Reply::With(200);
  });
  Result<Response> login = Send({"POST", server.BaseUrl() + "/login", {}, "{\"password\":\"s3cret\"}"});
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message, "POST \"" + server.BaseUrl() + "/login\": refused to follow the redirect to \"" +
                                       elsewhere.BaseUrl() +
                                       "/login\": it leads to another origin, and the request's body would go with it");
  EXPECT_TRUE(elsewhere.Requests().empty());
  Result<Response> put = Send({"PUT", server.BaseUrl() + "/put", {}, "{}"});
  ASSERT_FALSE(put);
  EXPECT_NE(put.error().message.find("leads to another origin"), std::string::npos) << put.error().message;
}

TEST_F(HttpSend, ALoginRedirectedWithinItsOriginIsFollowedAsAGet) {
  LocalHttpServer elsewhere([](const RecordedRequest&) { return Reply::With(200, "stolen-token"); });
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    LocalHttpServer server([&](const RecordedRequest& r) {
      if (r.target == "/login") return Reply::Redirect(status, "/token");
      if (r.target == "/away") return Reply::Redirect(status, elsewhere.BaseUrl() + "/token");
      return Reply::With(200, "tok-" + r.method);
    });
    Result<Response> login =
        Send({"POST", server.BaseUrl() + "/login", {{"Content-Type", "application/json"}}, "{\"password\":\"s3\"}"});
    ASSERT_TRUE(login) << login.error().message;
    EXPECT_EQ(login->status, 200);
    EXPECT_EQ(login->body, "tok-GET");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/token");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].Header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[1].Header("Content-Length"), std::nullopt);
    // To another origin it is refused, even as a GET without the body.
    Result<Response> away = Send({"POST", server.BaseUrl() + "/away", {}, "{\"password\":\"s3\"}"});
    ASSERT_FALSE(away);
    EXPECT_NE(away.error().message.find("leads to another origin"), std::string::npos) << away.error().message;
  }
  EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST_F(HttpSend, ALocationWhoseAuthorityHoldsAnAtIsNeverFollowed) {
  LocalHttpServer elsewhere([](const RecordedRequest&) { return Reply::With(200, "stolen"); });
  LocalHttpServer server([](const RecordedRequest&) { return Reply{}; });
  const std::string here = "127.0.0.1:" + std::to_string(server.Port());
  const std::string there = "127.0.0.1:" + std::to_string(elsewhere.Port());
  // Some parsers end the authority at '?' or '#', others take everything
  // up to the '@' as user-info: the two would connect to different hosts.
  for (const std::string& location : {"http://" + here + "?@" + there + "/final", "http://" + here + "#@" + there + "/",
                                      "http://user@" + here + "/x", "http://u:p@" + here + "/x"}) {
    SCOPED_TRACE(location);
    server.SetResponder([&](const RecordedRequest& r) {
      return r.target == "/start" ? Reply::Redirect(302, location) : Reply::With(200, "end");
    });
    for (const char* method : {"GET", "PUT"}) {
      std::optional<std::string> body;
      if (method == std::string_view("PUT")) body = "{}";
      Result<Response> response = Send({method, server.BaseUrl() + "/start", {{"Authorization", "Bearer tok"}}, body});
      if (body) {
        // A PUT's 302 is its answer; it is never followed anyway.
        ASSERT_TRUE(response);
        continue;
      }
      ASSERT_FALSE(response);
      EXPECT_NE(response.error().message.find("its authority holds an \"@\""), std::string::npos)
          << response.error().message;
    }
  }
  EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST_F(HttpSend, AUserInfoThatParsersReadDifferentlyIsRefusedBeforeSending) {
  LocalHttpServer server([](const RecordedRequest&) { return Reply::With(200, "tok"); });
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
  for (const std::string& url :
       {"http://admin:Tr0ub4dor@" + hostPort + "/x9@dunmoor.example.com", "http://admin:Tr0?ub@" + hostPort,
        "http://admin:Tr0#ub@" + hostPort, "http://admin:Tr0/ub@" + hostPort, "http://ad@min:Tr0ub@" + hostPort}) {
    SCOPED_TRACE(url);
    Result<Response> response = Send({"POST", url + "/api/auth/login", {}, "{}"});
    ASSERT_FALSE(response);
    const std::string& text = response.error().message;
    EXPECT_NE(text.find("percent-encode"), std::string::npos) << text;
    for (const char* part : {"Tr0", "ub", "x9"}) EXPECT_EQ(text.find(part), std::string::npos) << text;
  }
  EXPECT_TRUE(server.Requests().empty());
  // Percent-encoded, the same password goes out as Basic credentials.
  Result<Response> encoded = Send({"GET", "http://admin:Tr0ub4dor%40x9@" + hostPort + "/", {}, std::nullopt});
  ASSERT_TRUE(encoded) << encoded.error().message;
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic YWRtaW46VHIwdWI0ZG9yQHg5");
}

TEST_F(HttpSend, TheBodyIsCappedWhateverTheServerSends) {
  settings.maxBody = 1 << 20;
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"declared length", Reply::With(200, std::string((1 << 20) + 1, 'x'))},
      {"endless chunked body", Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                          [](std::string& next) {
                                            next = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
                                            return true;
                                          })},
      {"endless body until close", Reply::Raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
                                              [](std::string& next) {
                                                next.assign(0x10000, 'x');
                                                return true;
                                              })},
  };
  for (Case& c : cases) {
    LocalHttpServer server([&](const RecordedRequest&) { return c.reply; });
    Result<Response> response = Send({"GET", server.BaseUrl() + "/big", {}, std::nullopt});
    ASSERT_FALSE(response) << c.name;
    EXPECT_EQ(response.error().message,
              "GET \"" + server.BaseUrl() + "/big\": the response body is larger than 1 MiB; not read further")
        << c.name;
  }
  LocalHttpServer exact([](const RecordedRequest&) { return Reply::With(200, std::string(1 << 20, 'x')); });
  Result<Response> response = Send({"GET", exact.BaseUrl(), {}, std::nullopt});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->body.size(), size_t{1} << 20);
}

TEST_F(HttpSend, CompressedBodiesAreNeverInflated) {
  // Five bytes of gzip are enough to show the coding is refused before
  // anything is inflated; the body is never read.
  const std::string gzipMagic("\x1f\x8b\x08\x00\x00", 5);
  LocalHttpServer server([&](const RecordedRequest& r) {
    if (r.target == "/te")
      return Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\n" + gzipMagic +
                        "\r\n0\r\n\r\n");
    if (r.target == "/chunked")
      return Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n[1]\r\n0\r\n\r\n");
    Reply reply = Reply::With(200, gzipMagic, "application/json");
    reply.headers.emplace_back("Content-Encoding", "gzip");
    return reply;
  });
  Result<Response> te = Send({"GET", server.BaseUrl() + "/te", {}, std::nullopt});
  ASSERT_FALSE(te);
  EXPECT_EQ(te.error().message, "GET \"" + server.BaseUrl() + "/te\": " + TransferCodingRefusal("gzip"));
  Result<Response> chunked = Send({"GET", server.BaseUrl() + "/chunked", {}, std::nullopt});
  ASSERT_TRUE(chunked) << chunked.error().message;
  EXPECT_EQ(chunked->body, "[1]");
  Result<Response> content = Send({"GET", server.BaseUrl() + "/ce", {}, std::nullopt});
  ASSERT_TRUE(content) << content.error().message;
  EXPECT_EQ(content->body, gzipMagic);
  EXPECT_EQ(server.Requests().back().Header("Accept-Encoding"), std::nullopt);
}

TEST_F(HttpSend, FollowsTenRedirectsButNotEleven) {
  LocalHttpServer server([](const RecordedRequest& r) {
    int step = std::stoi(r.target.substr(1));
    if (step == 0) return Reply::With(200, "arrived");
    std::string next = "/";  // appended, not "/" + ...: GCC 12 misreports that at -O3
    next += std::to_string(step - 1);
    return Reply::Redirect(302, next);
  });
  Result<Response> ten = Send({"GET", server.BaseUrl() + "/10", {}, std::nullopt});
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->body, "arrived");
  Result<Response> eleven = Send({"GET", server.BaseUrl() + "/11", {}, std::nullopt});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().message, "GET \"" + server.BaseUrl() + "/1\": stopped after 10 redirects");
}

TEST_F(HttpSend, ASilentServerFailsWithinTheBound) {
  settings.timeouts = {std::chrono::milliseconds(1000), std::chrono::milliseconds(300)};
  LocalHttpServer server([](const RecordedRequest&) { return Reply::Hang(); });
  Result<Response> response = Send({"GET", server.BaseUrl() + "/slow", {}, std::nullopt});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "GET \"" + server.BaseUrl() + "/slow\": no complete response within 300 ms");
}

TEST_F(HttpSend, RefusesAnUntrustedCertificate) {
  std::unique_ptr<LocalHttpServer> local;
  std::string base;
  if (LocalHttpServer::HttpsAvailable()) {
    local = std::make_unique<LocalHttpServer>([](const RecordedRequest&) { return Reply::With(200, "secret"); },
                                              LocalHttpServer::Scheme::Https);
    base = local->BaseUrl();
  } else if (auto external = LocalHttpServer::ExternalUntrustedHttps()) {
    base = *external;
  } else {
    GTEST_SKIP() << "no HTTPS test server here; the Windows suite runs this case through local_http_server_https.py";
  }
  Result<Response> response = Send({"GET", base + "/api", {}, std::nullopt});
  ASSERT_FALSE(response) << "status " << response->status;
  const std::string& text = response.error().message;
  EXPECT_TRUE(text.starts_with("GET \"" + base + "/api\": ")) << text;
  // Windows names what is wrong with the certificate; Wine only that the
  // secure channel failed.
  EXPECT_TRUE(text.find("certificate") != std::string::npos || text.find("secure channel") != std::string::npos)
      << text;
  if (local) {
    EXPECT_TRUE(local->Requests().empty());
  }
}

}  // namespace
}  // namespace tarnwick::http
