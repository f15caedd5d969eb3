#pragma once
// The management server's REST API: log in, list applications, and put an
// agent instance back into an application. Each call is one request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "http/client.h"

namespace tarnwick::api {

struct DunmoorApplication {
  std::int64_t ID = 0;
  std::string Name;
};

// Why an instance call failed, sorted so that the run can decide whether to
// go on: an answer with a status other than 200 (with its Retry-After, for
// a 429 or 503), a request that never reached the server, one that was sent
// and got no status (the server may have applied it), one given up on an
// interruption (sent: it had gone out, wholly or in part), or anything else
// (a refused redirect, say).
struct InstanceCallFailure {
  enum class Kind { Status, Transport, Unanswered, Interrupted, Other };
  Kind kind = Kind::Other;
  int status = 0;
  std::string retryAfter;
  std::string message;
  bool sent = false;
};
using InstanceResult = std::expected<void, InstanceCallFailure>;

// The request URLs are the base URL with the path appended as text, so a
// trailing slash on the base gives "//api". An answer is judged by its
// status once its status line has come, whatever becomes of its body: the
// two instance calls never read theirs. Each call goes through the client
// given, with its timeouts, body cap and cancellation.
Result<std::string> GetDunmoorBearerToken(const http::Client& client, std::string_view username,
                                          std::string_view password, std::string_view baseUrl);
Result<std::vector<DunmoorApplication>> GetApplications(const http::Client& client, std::string_view baseUrl,
                                                        std::string_view token);
InstanceResult ReassignUnassignedAgentToApplication(const http::Client& client, std::int64_t agentInstanceId,
                                                    std::int64_t applicationId, std::string_view baseUrl,
                                                    std::string_view token);
InstanceResult RestoreDeletedAgent(const http::Client& client, std::int64_t agentInstanceId, std::string_view baseUrl,
                                   std::string_view token);

// The longest token a login may answer with. Real tokens are a few hundred
// bytes; the bound keeps a hostile answer from filling memory through the
// copies a token goes through (the header of every call).
inline constexpr std::size_t kMaxTokenBytes = std::size_t{16} << 10;

// Why the base URL cannot take the API paths, or nothing when it can: a
// query or fragment would swallow them ("/?x=1/api/auth/login" goes to "/"
// with the password). The text shows the URL with its password hidden.
std::optional<std::string> BaseUrlProblem(std::string_view baseUrl);

// The body of the login request: {"username":"…","password":"…"}.
std::string LoginBody(std::string_view username, std::string_view password);

// Why a login answer cannot serve as a token, or nothing when it can: an
// empty token, or one holding a control character (C0 or DEL), would go out
// as a broken or bare "Bearer" header. Any other text, spaces included, is
// used as it is.
std::optional<std::string> TokenProblem(std::string_view token);

// More applications than any real server holds; past this the list is
// refused, which keeps the memory of the run bounded whatever the body.
inline constexpr std::size_t kMaxApplications = 1'000'000;

// The longest string (a name, a member name) the applications list may hold.
inline constexpr std::size_t kMaxJsonString = std::size_t{1} << 20;

// Reads the applications array. Member names match without regard to case;
// "id" must be a whole number within int64 and "name" a string; null
// leaves a field empty, and a null body is an empty list. The body is read
// as a stream of tokens, never as a document, so neither its size nor its
// depth can exhaust memory or the stack.
Result<std::vector<DunmoorApplication>> DecodeApplications(std::string_view body);

}  // namespace tarnwick::api
