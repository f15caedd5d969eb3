#pragma once
// JSON written for scripts and records, in printable ASCII only.

#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick::commands {

// The value on one line. Every string is escaped: control characters and
// everything beyond ASCII (bidirectional controls included) as \u escapes,
// and bytes that are not UTF-8 (a name from the database) as U+FFFD, so the
// text can reach a console or a log reader unchanged.
std::string JsonText(const nlohmann::ordered_json& value);

}  // namespace tarnwick::commands
