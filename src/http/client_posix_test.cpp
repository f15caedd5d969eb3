#include "http/client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "local_http_server.h"
#include "test_util.h"

namespace tarnwick::http {
namespace {

class HttpSendPosix : public ::testing::Test {
 protected:
  Result<Response> Send(const Request& request) const { return Client(settings).Send(request); }

  ClientSettings settings;
};

TEST_F(HttpSendPosix, AnUnansweredConnectFailsWithinTheConnectBound) {
  // A listener whose accept queue is full drops further handshakes, so the
  // connection never completes.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    fillers.push_back(filler);
  }
  settings.timeouts = {std::chrono::milliseconds(300), std::chrono::milliseconds(60'000)};
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  Result<Response> response = Send({"GET", url, {}, std::nullopt});
  for (int fd : fillers) ::close(fd);
  ::close(listener);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "GET \"" + url + "\": no connection within 300 ms");
}

TEST_F(HttpSendPosix, AProxyPasswordNeverShowsInLibcurlsText) {
  // libcurl repeats a proxy setting it cannot read, password and all.
  struct Case {
    const char* proxy;
    const char* shown;
  } cases[] = {
      {"http://u:se?cr#et@127.0.0.1:99999", "http://u:xxxxx@127.0.0.1:99999"},
      {"http://u:s cret@bad host:1", "http://u:xxxxx@bad host:1"},
  };
  for (const Case& c : cases) {
    Result<Response> response = [&] {
      testing::ScopedEnvironment proxy("http_proxy", c.proxy);
      return Send({"GET", "http://127.0.0.1:9/", {}, std::nullopt});
    }();
    ASSERT_FALSE(response) << c.proxy;
    const std::string& text = response.error().message;
    EXPECT_EQ(text.find("cr#et"), std::string::npos) << text;
    EXPECT_EQ(text.find("s cret"), std::string::npos) << text;
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
  }
}

TEST_F(HttpSendPosix, AProxySettingWhoseUserInfoReadsTwoWaysIsRefusedBeforeSending) {
  testing::LocalHttpServer server([](const testing::RecordedRequest&) { return testing::Reply::With(200, "ok"); });
  testing::ScopedEnvironment proxy("http_proxy", "http://u:p@ss@" + server.BaseUrl().substr(7));
  const std::string url = "http://127.0.0.1:9/api";
  Result<Response> response = Send({"GET", url, {}, std::nullopt});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "GET \"" + url +
                                          "\": the user name or password in the proxy setting \"http://u:xxxxx@" +
                                          server.BaseUrl().substr(7) +
                                          "\" holds an unescaped \"@\", \"/\", \"?\" or \"#\"; percent-encode it "
                                          "(%40, %2F, %3F, %23)");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpSendPosix, EveryRequestOfARunSharesOneTlsConnection) {
  testing::LocalHttpServer server([](const testing::RecordedRequest&) { return testing::Reply::With(200, "ok"); },
                                  testing::LocalHttpServer::Scheme::Https);
  testing::TempDir dir;
  const std::string path = (dir / "ca.pem").string();
  testing::WriteFile(path, server.CertificatePem());
  {
    settings.caFile = path;
    for (int i = 0; i < 50; ++i) {
      Result<Response> response = Send({i % 2 ? "PUT" : "GET",
                                        server.BaseUrl() + "/api/instances/" + std::to_string(i),
                                        {{"Authorization", "Bearer t"}},
                                        i % 2 ? std::optional<std::string>("{}") : std::nullopt});
      ASSERT_TRUE(response) << response.error().message;
      EXPECT_EQ(response->body, "ok");
    }
  }
  std::set<int> connections;
  for (const testing::RecordedRequest& request : server.Requests()) connections.insert(request.remotePort);
  EXPECT_EQ(server.Requests().size(), 50u);
  EXPECT_EQ(connections.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::http
