#pragma once
// A file of CA certificates for ClientSettings::caFile, checked before any
// request is made with it.

#include <optional>
#include <string>

namespace tarnwick::http {

// Why the file cannot serve as the trusted certificates, or nothing when it
// can: the platform's HTTP library trusts the system's store alone (the text
// then says how to add a certificate there), or the file cannot be read or
// holds no PEM certificate.
std::optional<std::string> CaFileProblem(const std::string& path);

}  // namespace tarnwick::http
