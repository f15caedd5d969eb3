// The parts of the test server's records that are the same on every platform.
#include "local_http_server.h"

#include <algorithm>

namespace tarnwick::testing {

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return (a | 0x20) == (b | 0x20); }))
      return value;
  }
  return std::nullopt;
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

}  // namespace tarnwick::testing
