#pragma once
// A real HTTP server on 127.0.0.1 for tests: it records every request as
// received (raw target, headers in their order, body) and answers with
// whatever the test's responder says. The HTTPS form uses a self-signed
// certificate made when the server starts, which clients must refuse; it
// exists only where HttpsAvailable() says so.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::testing {

struct RecordedRequest {
  std::string method;
  std::string target;                                        // the request target exactly as sent, e.g. "//api/x"
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;
  std::string raw;     // request line, headers and body as received (plain HTTP only)
  int remotePort = 0;  // the client's port, one per connection (HTTPS only; 0 otherwise)

  // The first header of that name, compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Location", "..."}
  bool hang = false;                                         // send nothing until the server is destroyed
  bool reset = false;  // send nothing and reset the connection (an RST, not an orderly close)
  // When raw is set, the server writes these bytes instead of a response of
  // its own, then what `more` yields until it returns false, the client goes
  // away or the server stops; then it closes the connection. For answers no
  // well-behaved server gives (endless bodies, odd transfer codings). Plain
  // HTTP only.
  std::string raw;
  std::function<bool(std::string& next)> more;

  static Reply With(int status, std::string body = {}, std::string contentType = "text/plain");
  static Reply Redirect(int status, std::string location);
  static Reply Hang();
  static Reply Reset();
  static Reply Raw(std::string bytes, std::function<bool(std::string& next)> more = {});
};

using Responder = std::function<Reply(const RecordedRequest&)>;

class LocalHttpServer {
 public:
  enum class Scheme { Http, Https };

  explicit LocalHttpServer(Responder responder, Scheme scheme = Scheme::Http);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Whether Scheme::Https can be served on this platform (not on Windows).
  static bool HttpsAvailable();
  // Where the Windows suite runs, an HTTPS server with a self-signed
  // certificate may be started beside it (local_http_server_https.py); its
  // URL, when it was.
  static std::optional<std::string> ExternalUntrustedHttps();

  // The certificate of the HTTPS form, PEM-encoded, for a client told to
  // trust it; empty for plain HTTP.
  std::string CertificatePem() const;

  int Port() const;
  // "http://127.0.0.1:<port>" (or https), without a trailing slash.
  std::string BaseUrl() const;
  std::vector<RecordedRequest> Requests() const;
  void SetResponder(Responder responder);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::testing
