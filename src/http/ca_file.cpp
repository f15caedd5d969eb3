#include "http/ca_file.h"

#include "platform/fs.h"
#include "platform/http_exchange.h"

namespace tarnwick::http {
namespace {

// Far beyond a system bundle (a few hundred kilobytes); a larger file is no
// certificate list.
constexpr std::size_t kMaxCaFile = std::size_t{16} << 20;

constexpr std::string_view kPemCertificate = "-----BEGIN CERTIFICATE-----";

}  // namespace

std::optional<std::string> CaFileProblem(const std::string& path) {
  if (!ExchangeTrustsCaFile())
    return "not available on Windows, where WinHTTP trusts the Windows certificate store only; add the CA "
           "certificate to that store instead: certutil -addstore Root ca.pem (as an administrator), or in "
           "PowerShell Import-Certificate -FilePath ca.pem -CertStoreLocation Cert:\\CurrentUser\\Root";
  if (path.empty()) return "no file named";
  Result<File> file = File::OpenRead(path);
  if (!file) return file.error().message;
  std::string text(kMaxCaFile + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    Result<std::size_t> n = file->Read(text.data() + filled, text.size() - filled);
    if (!n) return n.error().message;
    if (*n == 0) break;
    filled += *n;
  }
  if (filled > kMaxCaFile)
    return "larger than " + std::to_string(kMaxCaFile >> 20) + " MiB; not a list of certificates";
  text.resize(filled);
  if (text.find(kPemCertificate) == std::string::npos)
    return "holds no PEM certificate (a \"" + std::string(kPemCertificate) + "\" block)";
  return std::nullopt;
}

}  // namespace tarnwick::http
