// The parts of the test server's records that are the same on every platform.
#include "local_http_server.h"

#include <algorithm>
#include <cstdlib>

#include "core/text.h"

namespace tarnwick::testing {

// Returns a copy of the value. A header sent without a value gives an empty string, which differs
// from nullopt for a header that was not sent.
std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> LocalHttpServer::ExternalUntrustedHttps() {
  const char* url = std::getenv("TARNWICK_TEST_UNTRUSTED_HTTPS_URL");
  // A variable that is set but empty counts as unset.
  if (!url || !*url) return std::nullopt;
  return std::string(url);
}

Reply Reply::With(int status, std::string body, std::string contentType) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = std::move(contentType);
  return reply;
}

Reply Reply::Redirect(int status, std::string location) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

Reply Reply::Hang() {
  Reply reply;
  reply.hang = true;
  return reply;
}

Reply Reply::Reset() {
  Reply reply;
  reply.reset = true;
  return reply;
}

// The servers look at `more` only when raw is not empty, so `bytes` must hold at least one byte,
// or the reply is sent as an ordinary 200 and `more` is never called.
Reply Reply::Raw(std::string bytes, std::function<bool(std::string& next)> more) {
  Reply reply;
  reply.raw = std::move(bytes);
  reply.more = std::move(more);
  return reply;
}

}  // namespace tarnwick::testing
