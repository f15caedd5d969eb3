#include "http/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::http {
namespace {

TEST(HttpUrl, RedactsOnlyThePasswordOfTheUserInfo) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://admin:s3cret@host/api", "https://admin:xxxxx@host/api"},
      {"https://admin:@host", "https://admin:xxxxx@host"},
      {"https://a:b:c@host:8443/x?y=1", "https://a:xxxxx@host:8443/x?y=1"},
      {"http://admin@host/api", "http://admin@host/api"},
      {"https://host/path@x:y", "https://host/path@x:y"},
      {"https://admin:pa/ss@host/api", "https://admin:xxxxx@host/api"},
      {"https://host/api?next=a:b@c", "https://host/api?next=a:b@c"},
      {"https://host:8443/api", "https://host:8443/api"},
      {"admin:s3cret@host/api", "admin:xxxxx@host/api"},
      // Passwords holding what ends an authority are hidden whole.
      {"https://admin:se?cr#et@host/api", "https://admin:xxxxx@host/api"},
      {"https://admin:p#w@host", "https://admin:xxxxx@host"},
      {"https://admin:a@b/c?d#e@host:1/x", "https://admin:xxxxx@host:1/x"},
      {"http://u:p?x@127.0.0.1:99999", "http://u:xxxxx@127.0.0.1:99999"},
      // An '@' later in the URL costs more than the password, never less.
      {"http://u:pw@host/x?mail=a@b", "http://u:xxxxx@b"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactUrl(c.url), c.shown) << c.url;
}

TEST(HttpUrl, LeavesTheUserInfoOut) {
  struct Case {
    const char* url;
    const char* without;
  } cases[] = {
      {"https://admin:s3cret@host:8443/api", "https://host:8443/api"},
      {"http://admin@host", "http://host"},
      {"https://host:8443/api", "https://host:8443/api"},
      {"http://host:8080/tenants/ops@example.com", "http://host:8080/tenants/ops@example.com"},
      {"https://u:p%40w@host/x?mail=a@b", "https://host/x?mail=a@b"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutUserInfo(c.url), c.without) << c.url;
}

TEST(HttpUrl, RedactsEveryUrlInATransportText) {
  struct Case {
    const char* text;
    std::vector<std::string> known;
    const char* shown;
  } cases[] = {
      {"Unsupported proxy syntax in 'http://u:se?cr#et@127.0.0.1:99999'",
       {},
       "Unsupported proxy syntax in 'http://u:xxxxx@127.0.0.1:99999'"},
      {"Unsupported proxy syntax in 'u:s cret@bad host:1'",
       {"u:s cret@bad host:1"},
       "Unsupported proxy syntax in 'u:xxxxx@bad host:1'"},
      {"from https://a:1@x to http://b:2@y, then \"socks5://c:3@z\"",
       {},
       "from https://a:xxxxx@x to http://b:xxxxx@y, then \"socks5://c:xxxxx@z\""},
      {"Failed to connect to 127.0.0.1 port 1 after 0 ms", {}, "Failed to connect to 127.0.0.1 port 1 after 0 ms"},
      {"://weird and http://plain/path", {}, "://weird and http://plain/path"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactUrlsIn(c.text, c.known), c.shown) << c.text;
}

TEST(HttpUrl, OriginOfHttpAndHttpsUrls) {
  EXPECT_EQ(ParseOrigin("https://Host.Example/x"), (Origin{"https", "host.example", 443}));
  EXPECT_EQ(ParseOrigin("HTTP://u:p@h:8080?q"), (Origin{"http", "h", 8080}));
  EXPECT_EQ(ParseOrigin("http://[::1]:81/"), (Origin{"http", "[::1]", 81}));
  for (const char* bad :
       {"ftp://h/x", "h/x", "https://", "https://:80/", "http://h:99999/", "http://h:8a/", "http://[::1/"})
    EXPECT_FALSE(ParseOrigin(bad)) << bad;
}

TEST(HttpUrl, ResolvesLocationAgainstTheRequestUrl) {
  const std::string base = "http://h:1/a/b?x=1#f";
  struct Case {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"https://o/x", "https://o/x"},  {"HTTP://o/x", "HTTP://o/x"},         {"ftp://127.0.0.1/x", "ftp://127.0.0.1/x"},
      {"//o:2/p?q", "http://o:2/p?q"}, {"/abs?q#r", "http://h:1/abs?q#r"},   {"c", "http://h:1/a/c"},
      {"../c", "http://h:1/c"},        {"./c/./d/../e", "http://h:1/a/c/e"}, {"../../../c", "http://h:1/c"},
      {"?y=2", "http://h:1/a/b?y=2"},  {"#g", "http://h:1/a/b?x=1#g"},       {"", "http://h:1/a/b?x=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveReference(base, c.reference), c.resolved) << c.reference;
  EXPECT_EQ(ResolveReference("http://h:1", "c"), "http://h:1/c");
  EXPECT_EQ(ResolveReference("http://h:1?q", "c"), "http://h:1/c");
  EXPECT_EQ(ResolveReference("http://u:p@h/a", "/b"), "http://u:p@h/b");
}

TEST(HttpUrl, AUserInfoThatReadsTwoWaysIsNamedAsTheCallerSays) {
  const std::string cause = " holds an unescaped \"@\", \"/\", \"?\" or \"#\"; percent-encode it (%40, %2F, %3F, %23)";
  EXPECT_EQ(AmbiguousUserInfo("http://u:p@ss@h/"), "the user name or password in the URL" + cause);
  // Any wording of the subject, with or without the default's, reads whole.
  for (const char* where : {"the proxy setting \"http://u:xxxxx@h\"", "", "in the URL"})
    EXPECT_EQ(AmbiguousUserInfo("http://u:p/ss@h/", where),
              "the user name or password in " + std::string(where) + cause);
  for (const char* plain : {"http://h/a@b", "http://u:p%40ss@h/", "http://u@h/"})
    EXPECT_EQ(AmbiguousUserInfo(plain, "the proxy setting"), std::nullopt) << plain;
}

}  // namespace
}  // namespace tarnwick::http
