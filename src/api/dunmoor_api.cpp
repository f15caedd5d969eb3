#include "api/dunmoor_api.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/http.h"

namespace tarnwick::api {
namespace {

using Json = nlohmann::ordered_json;

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// nlohmann prefixes its texts with "[json.exception.…] "; the rest reads on its own.
std::string ReaderText(const std::exception& e) {
  std::string text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (size_t close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

std::string Shown(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 40) + "…";
  return text;
}

std::string Url(std::string_view base, std::string_view path) { return std::string(base) + std::string(path); }

std::string Bearer(std::string_view token) { return "Bearer " + std::string(token); }

Result<> PutInstance(std::int64_t agentInstanceId, std::string body, std::string_view baseUrl,
                     std::string_view token) {
  http::Request request{"PUT",
                        Url(baseUrl, "/api/instances/" + std::to_string(agentInstanceId)),
                        {{"Accept", "application/json"},
                         {"Authorization", Bearer(token)},
                         {"Content-Type", "application/json"}},
                        std::move(body)};
  Result<http::Response> response = http::Send(request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) {
    return Fail("failed to restore agent " + std::to_string(agentInstanceId) +
                ", status code: " + std::to_string(response->status));
  }
  return {};
}

}  // namespace

std::string LoginBody(std::string_view username, std::string_view password) {
  Json login = Json::object();
  login["username"] = std::string(username);
  login["password"] = std::string(password);
  // Bytes that are not UTF-8 become U+FFFD rather than failing the login.
  return login.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::vector<DunmoorApplication>> DecodeApplications(std::string_view body) {
  Json document;
  try {
    document = Json::parse(body);
  } catch (const Json::exception& e) {
    return Fail(ReaderText(e));
  }
  std::vector<DunmoorApplication> applications;
  if (document.is_null()) return applications;
  if (!document.is_array())
    return Fail(std::string("cannot decode applications: expected a JSON array, got ") + document.type_name());
  for (size_t index = 0; index < document.size(); ++index) {
    const Json& element = document[index];
    std::string where = "cannot decode applications: element " + std::to_string(index);
    if (!element.is_object()) return Fail(where + ": expected a JSON object, got " + element.type_name());
    DunmoorApplication application;
    // A later member wins over an earlier one of the same name, in any case.
    for (const auto& [key, value] : element.items()) {
      if (EqualsIgnoreAsciiCase(key, "id")) {
        if (value.is_null()) continue;
        if (value.is_number_integer() && !value.is_number_unsigned()) {
          application.ID = value.get<std::int64_t>();
        } else if (value.is_number_unsigned() &&
                   value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          application.ID = static_cast<std::int64_t>(value.get<std::uint64_t>());
        } else {
          return Fail(where + ": \"" + key + "\" must be a whole number within the signed 64-bit range, got " +
                      Shown(value));
        }
      } else if (EqualsIgnoreAsciiCase(key, "name")) {
        if (value.is_null()) continue;
        if (!value.is_string()) return Fail(where + ": \"" + key + "\" must be a string, got " + Shown(value));
        application.Name = value.get<std::string>();
      }
    }
    applications.push_back(std::move(application));
  }
  return applications;
}

Result<std::string> GetDunmoorBearerToken(std::string_view username, std::string_view password,
                                          std::string_view baseUrl) {
  http::Request request{"POST",
                        Url(baseUrl, "/api/auth/login"),
                        {{"Accept", "text/plain"}, {"Content-Type", "application/json"}},
                        LoginBody(username, password)};
  Result<http::Response> response = http::Send(request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200)
    return Fail("failed to get bearer token, status code: " + std::to_string(response->status));
  return std::move(response->body);
}

Result<std::vector<DunmoorApplication>> GetApplications(std::string_view baseUrl, std::string_view token) {
  http::Request request{"GET",
                        Url(baseUrl, "/api/applications"),
                        {{"Accept", "application/json"}, {"Authorization", Bearer(token)}},
                        std::nullopt};
  Result<http::Response> response = http::Send(request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200)
    return Fail("failed to get applications, status code: " + std::to_string(response->status));
  return DecodeApplications(response->body);
}

Result<> ReassignUnassignedAgentToApplication(std::int64_t agentInstanceId, std::int64_t applicationId,
                                              std::string_view baseUrl, std::string_view token) {
  return PutInstance(agentInstanceId, "{\"applicationId\":" + std::to_string(applicationId) + "}", baseUrl, token);
}

Result<> RestoreDeletedAgent(std::int64_t agentInstanceId, std::string_view baseUrl, std::string_view token) {
  return PutInstance(agentInstanceId, "{\"applicationId\":null,\"undelete\":true}", baseUrl, token);
}

}  // namespace tarnwick::api
