#include "api/dunmoor_api.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/text.h"
#include "http/url.h"

namespace tarnwick::api {
namespace {

using Json = nlohmann::ordered_json;

// nlohmann prefixes its texts with "[json.exception.…] "; the rest reads on
// its own. It quotes the last token read, which the body may make as long as
// it likes, so the text is bounded like any outside value.
std::string ReaderText(const std::exception& e) {
  std::string text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (size_t close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
  }
  return Shown(text);
}

// Where a JSON string longer than kMaxJsonString starts, if one does. The
// reader would hold such a string twice over while it grows, on top of the
// body; no application name comes near the bound.
std::optional<size_t> LongString(std::string_view body) {
  for (size_t at = body.find('"'); at != std::string_view::npos;) {
    size_t end = at + 1;
    while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
    if (end - at - 1 > kMaxJsonString) return at;
    if (end >= body.size()) return std::nullopt;
    at = body.find('"', end + 1);
  }
  return std::nullopt;
}

// The longest number the applications list may hold. An "id" needs 20
// characters; the reader converts a number with the C library, which takes
// time quadratic in its length on some platforms (MinGW), so a number of
// megabytes would hold the run for hours.
constexpr size_t kMaxJsonNumber = 1000;

// Where a number longer than kMaxJsonNumber starts, outside strings.
std::optional<size_t> LongNumber(std::string_view body) {
  auto numeric = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  for (size_t at = 0; at < body.size();) {
    if (body[at] == '"') {
      size_t end = at + 1;
      while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
      at = end + 1;
      continue;
    }
    if (!numeric(body[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < body.size() && numeric(body[end])) ++end;
    if (end - at > kMaxJsonNumber) return at;
    at = end;
  }
  return std::nullopt;
}

// Reads the applications array as the JSON reader goes, without building a
// document: the body may be as large as the HTTP cap and nested to any
// depth, and only two members of each element are kept.
class ApplicationsReader final : public nlohmann::json_sax<Json> {
 public:
  std::vector<DunmoorApplication> applications;
  std::string error;  // why the reader stopped, when it did

  bool null() override { return Scalar(Value::Null, "null"); }
  bool boolean(bool value) override { return Scalar(Value::Other, value ? "true" : "false"); }
  // Value::Id: a whole number within int64; Value::Name: a string.
  bool number_integer(number_integer_t value) override {
    if (member_ == Member::Id && depth_ == 2) applications.back().ID = value;
    return Scalar(Value::Id, std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      if (member_ == Member::Id && depth_ == 2) applications.back().ID = static_cast<std::int64_t>(value);
      return Scalar(Value::Id, std::to_string(value));
    }
    return Scalar(Value::Other, std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& text) override { return Scalar(Value::Other, Shown(text)); }
  bool string(string_t& value) override {
    // Moved, not copied: a name may be as long as the body.
    if (member_ == Member::Name && depth_ == 2) {
      applications.back().Name = std::move(value);
      return Scalar(Value::Name, {});
    }
    return Scalar(Value::Other, "\"" + Shown(value) + "\"");
  }
  bool binary(binary_t&) override { return Scalar(Value::Other, "binary"); }
  bool start_object(std::size_t) override { return Open("object"); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open("array"); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (depth_ != 2) return true;
    member_ = EqualsIgnoreAsciiCase(name, "id")     ? Member::Id
              : EqualsIgnoreAsciiCase(name, "name") ? Member::Name
                                                    : Member::Other;
    key_ = Shown(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = ReaderText(e);
    return false;
  }

 private:
  enum class Member { Other, Id, Name };
  enum class Value { Null, Id, Name, Other };

  std::string Where() const { return "cannot decode applications: element " + std::to_string(applications.size() - 1); }

  bool Stop(std::string text) {
    error = std::move(text);
    return false;
  }

  // A value that is not an object or array, at the current depth.
  bool Scalar(Value kind, std::string_view shown) {
    if (depth_ == 0) {
      if (kind == Value::Null) return true;  // a null body is an empty list
      return Stop(std::string("cannot decode applications: expected a JSON array, got ") + TypeOf(kind, shown));
    }
    if (depth_ == 1) {
      applications.emplace_back();
      return Stop(Where() + ": expected a JSON object, got " + TypeOf(kind, shown));
    }
    if (depth_ != 2) return true;
    // A later member wins over an earlier one of the same name, in any case;
    // null leaves the field as it was.
    if (member_ == Member::Id && kind != Value::Null && kind != Value::Id)
      return Stop(Where() + ": \"" + key_ + "\" must be a whole number within the signed 64-bit range, got " +
                  std::string(shown));
    if (member_ == Member::Name && kind != Value::Null && kind != Value::Name)
      return Stop(Where() + ": \"" + key_ + "\" must be a string, got " + std::string(shown));
    return true;
  }

  bool Open(const char* type) {
    if (depth_ == 0 && type[0] == 'o') return Stop("cannot decode applications: expected a JSON array, got object");
    if (depth_ == 1) {
      if (applications.size() == kMaxApplications)
        return Stop("cannot decode applications: more than " + std::to_string(kMaxApplications) + " applications");
      applications.emplace_back();
      if (type[0] == 'a') return Stop(Where() + ": expected a JSON object, got array");
    }
    if (depth_ == 2) {
      // An object or array under "id" or "name" does not fit; elsewhere it
      // is skipped, however deep.
      if (member_ == Member::Id)
        return Stop(Where() + ": \"" + key_ + "\" must be a whole number within the signed 64-bit range, got " +
                    std::string(type == std::string_view("array") ? "an array" : "an object"));
      if (member_ == Member::Name)
        return Stop(Where() + ": \"" + key_ + "\" must be a string, got " +
                    std::string(type == std::string_view("array") ? "an array" : "an object"));
    }
    ++depth_;
    return true;
  }

  bool Close() {
    --depth_;
    return true;
  }

  // The JSON type of a scalar, as the texts name it.
  static std::string TypeOf(Value kind, std::string_view shown) {
    if (kind == Value::Null) return "null";
    if (shown == "true" || shown == "false") return "boolean";
    if (!shown.empty() && shown[0] == '"') return "string";
    return "number";
  }

  // Containers open: 0 at the top, 1 in the top array, 2 in an element (its
  // members' plain values arrive here), 3 and more in a member's container.
  std::size_t depth_ = 0;
  Member member_ = Member::Other;
  std::string key_;
};

std::string Url(std::string_view base, std::string_view path) { return std::string(base) + std::string(path); }

std::string Bearer(std::string_view token) { return "Bearer " + std::string(token); }

InstanceResult PutInstance(const http::Client& client, std::int64_t agentInstanceId, std::string body,
                           std::string_view baseUrl, std::string_view token) {
  using Kind = InstanceCallFailure::Kind;
  http::Request request{
      "PUT",
      Url(baseUrl, "/api/instances/" + std::to_string(agentInstanceId)),
      {{"Accept", "application/json"}, {"Authorization", Bearer(token)}, {"Content-Type", "application/json"}},
      std::move(body)};
  // A 200 is success whatever its body holds, so the body is not read.
  request.readBody = false;
  auto response = client.SendClassified(request);
  if (!response) {
    using SendKind = http::SendKind;
    const SendKind kind = response.error().kind;
    return std::unexpected(InstanceCallFailure{kind == SendKind::Transport     ? Kind::Transport
                                               : kind == SendKind::Unanswered  ? Kind::Unanswered
                                               : kind == SendKind::Interrupted ? Kind::Interrupted
                                                                               : Kind::Other,
                                               0,
                                               {},
                                               std::move(response.error().error.message),
                                               response.error().sent});
  }
  if (response->status != 200) {
    return std::unexpected(InstanceCallFailure{Kind::Status, response->status, std::move(response->retryAfter),
                                               "failed to restore agent " + std::to_string(agentInstanceId) +
                                                   ", status code: " + std::to_string(response->status)});
  }
  return {};
}

// The value as the contents of a JSON string, written straight into out:
// no copy of a password is left behind in some intermediate document.
// Bytes that are not UTF-8 become U+FFFD; the run refuses such a password
// before it gets this far.
void AppendJsonString(std::string& out, std::string_view value) {
  while (!value.empty()) {
    auto c = static_cast<unsigned char>(value[0]);
    if (c >= 0x80) {
      if (auto decoded = DecodeUtf8(value)) {
        out.append(value.substr(0, decoded->length));
        value.remove_prefix(decoded->length);
      } else {
        out += "\xef\xbf\xbd";
        value.remove_prefix(1);
      }
      continue;
    }
    value.remove_prefix(1);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          out += code;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

std::string LoginBody(std::string_view username, std::string_view password) {
  std::string body;
  // Room for the worst case up front, so the buffer holding the password is
  // never reallocated and left behind unwiped.
  body.reserve(32 + 6 * (username.size() + password.size()));
  body += "{\"username\":\"";
  AppendJsonString(body, username);
  body += "\",\"password\":\"";
  AppendJsonString(body, password);
  body += "\"}";
  return body;
}

std::optional<std::string> BaseUrlProblem(std::string_view baseUrl) {
  // A user-info that reads two ways is Send's to refuse: where it ends, and
  // so where a query would start, is the question.
  if (http::AmbiguousUserInfo(baseUrl)) return std::nullopt;
  const std::size_t scheme = baseUrl.find("://");
  const std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t mark = baseUrl.find_first_of("?#", from);
  if (mark == std::string_view::npos) return std::nullopt;
  const bool query = baseUrl[mark] == '?';
  return "the URL \"" + Shown(http::RedactUrl(baseUrl)) + "\" has a " + (query ? "query (\"?\")" : "fragment (\"#\")") +
         ", where the API paths would be appended and " + (query ? "sent as part of the query" : "never sent") +
         "; give the server's base URL without \"?\" or \"#\"";
}

Result<std::vector<DunmoorApplication>> DecodeApplications(std::string_view body) {
  if (auto at = LongString(body))
    return Fail("cannot decode applications: a string of more than " + std::to_string(kMaxJsonString >> 20) +
                " MiB starts at byte " + std::to_string(*at + 1));
  if (auto at = LongNumber(body))
    return Fail("cannot decode applications: a number of more than " + std::to_string(kMaxJsonNumber) +
                " characters starts at byte " + std::to_string(*at + 1));
  ApplicationsReader reader;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(body, &reader);
  } catch (const std::bad_alloc&) {
    return Fail("cannot decode applications: not enough memory after " + std::to_string(reader.applications.size()) +
                " applications");
  } catch (const std::exception& e) {
    return Fail(ReaderText(e));
  }
  if (!parsed) return Fail(std::move(reader.error));
  return std::move(reader.applications);
}

std::optional<std::string> TokenProblem(std::string_view token) {
  if (token.empty()) return "the server answered the login with an empty token";
  for (size_t i = 0; i < token.size(); ++i) {
    auto byte = static_cast<unsigned char>(token[i]);
    if (byte < 0x20 || byte == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02x", byte);
      return "the server answered the login with a token that holds a control character (" + std::string(code) +
             " at byte " + std::to_string(i + 1) + " of " + std::to_string(token.size()) + "); it is not used";
    }
  }
  return std::nullopt;
}

Result<std::string> GetDunmoorBearerToken(const http::Client& client, std::string_view username,
                                          std::string_view password, std::string_view baseUrl) {
  http::Request request{"POST",
                        Url(baseUrl, "/api/auth/login"),
                        {{"Accept", "text/plain"}, {"Content-Type", "application/json"}},
                        LoginBody(username, password),
                        kMaxTokenBytes};
  auto response = client.SendClassified(request);
  // The body holds the password; it has gone, or never will.
  Wipe(*request.body);
  if (!response) return std::unexpected(std::move(response.error().error));
  if (response->status != 200)
    return Fail("failed to get bearer token, status code: " + std::to_string(response->status));
  if (response->bodyFailure && response->bodyFailure->kind == http::SendKind::BodyTooLarge)
    return Fail("the server answered the login with more than " + std::to_string(kMaxTokenBytes >> 10) +
                " KiB, longer than any token; it is not used");
  if (response->bodyFailure) return std::unexpected(std::move(response->bodyFailure->error));
  if (auto problem = TokenProblem(response->body)) return Fail(*problem);
  return std::move(response->body);
}

Result<std::vector<DunmoorApplication>> GetApplications(const http::Client& client, std::string_view baseUrl,
                                                        std::string_view token) {
  http::Request request{"GET",
                        Url(baseUrl, "/api/applications"),
                        {{"Accept", "application/json"}, {"Authorization", Bearer(token)}},
                        std::nullopt};
  auto response = client.SendClassified(request);
  if (!response) return std::unexpected(std::move(response.error().error));
  if (response->status != 200)
    return Fail("failed to get applications, status code: " + std::to_string(response->status));
  if (response->bodyFailure) return std::unexpected(std::move(response->bodyFailure->error));
  return DecodeApplications(response->body);
}

InstanceResult ReassignUnassignedAgentToApplication(const http::Client& client, std::int64_t agentInstanceId,
                                                    std::int64_t applicationId, std::string_view baseUrl,
                                                    std::string_view token) {
  return PutInstance(client, agentInstanceId, "{\"applicationId\":" + std::to_string(applicationId) + "}", baseUrl,
                     token);
}

InstanceResult RestoreDeletedAgent(const http::Client& client, std::int64_t agentInstanceId, std::string_view baseUrl,
                                   std::string_view token) {
  return PutInstance(client, agentInstanceId, "{\"applicationId\":null,\"undelete\":true}", baseUrl, token);
}

}  // namespace tarnwick::api
