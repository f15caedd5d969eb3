#pragma once
// The management server's REST API: log in, list applications, and put an
// agent instance back into an application. Each call is one request.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::api {

struct DunmoorApplication {
  std::int64_t ID = 0;
  std::string Name;
};

// The request URLs are the base URL with the path appended as text, so a
// trailing slash on the base gives "//api".
Result<std::string> GetDunmoorBearerToken(std::string_view username, std::string_view password,
                                          std::string_view baseUrl);
Result<std::vector<DunmoorApplication>> GetApplications(std::string_view baseUrl, std::string_view token);
Result<> ReassignUnassignedAgentToApplication(std::int64_t agentInstanceId, std::int64_t applicationId,
                                              std::string_view baseUrl, std::string_view token);
Result<> RestoreDeletedAgent(std::int64_t agentInstanceId, std::string_view baseUrl, std::string_view token);

// The body of the login request: {"username":"…","password":"…"}.
std::string LoginBody(std::string_view username, std::string_view password);

// Reads the applications array. Member names match without regard to case;
// "id" must be a whole number within int64 and "name" a string; null
// leaves a field empty, and a null body is an empty list.
Result<std::vector<DunmoorApplication>> DecodeApplications(std::string_view body);

}  // namespace tarnwick::api
