/*
 * Serves and records a test's requests on top of cpp-httplib. For plain HTTP, RecordingServer runs
 * each connection through a TeeStream and publishes it in currentStream for the handler on the
 * same thread. For HTTPS the library's own SSLServer is used, currentStream stays null, and the
 * record is built from the parsed request. Both lead to Impl::Handle(), which stores the request,
 * asks the responder and either writes to the stream itself or fills in the library's response.
 * Impl's mutex guards what the handler threads share with the test.
 */
#include "local_http_server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick::testing {
namespace {

class TeeStream;
// The stream of the connection being served; set by the recording server
// for the thread that runs the handler.
thread_local TeeStream* currentStream = nullptr;

// A socket stream that keeps a copy of everything it reads, so the test can
// see the request exactly as the client wrote it.
class TeeStream final : public httplib::Stream {
 public:
  // Does not own the socket: process_and_close_socket() closes it after the stream is gone.
  explicit TeeStream(int sock) : sock_(sock) {}
  bool is_readable() const override { return Wait(POLLIN); }
  bool is_writable() const override { return Wait(POLLOUT); }
  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    ssize_t n = ::recv(sock_, ptr, size, 0);
    if (n > 0) received_.append(ptr, static_cast<size_t>(n));
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    // Once Close() or Reset() has run, whatever httplib still tries to send fails here and never
    // reaches the client.
    if (closed_ || !is_writable()) return -1;
    // MSG_NOSIGNAL turns a write to a client that has gone into an error return; a SIGPIPE would
    // end the whole test program.
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }
  // Writes all of the bytes; false once the client has gone.
  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      // send() may take only part of the data, so the view is shortened by what went out and the
      // rest is tried again.
      ssize_t n = write(data.data(), data.size());
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Ends the connection; the server's own response then goes nowhere.
  void Close() {
    closed_ = true;
    ::shutdown(sock_, SHUT_RDWR);
  }
  // Ends the connection with a reset: a zero linger makes the close that
  // follows abortive, and no orderly shutdown goes before it.
  void Reset() {
    closed_ = true;
    reset_ = true;
    linger abort{1, 0};
    ::setsockopt(sock_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  bool reset() const { return reset_; }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return sock_; }
  const std::string& received() const { return received_; }

 private:
  bool Wait(short events) const {
    pollfd p{sock_, events, 0};
    // A timeout (0) and a poll error (-1) both count as not ready, so a client silent for five
    // seconds is given up.
    return ::poll(&p, 1, 5000) > 0;
  }
  int sock_;
  bool closed_ = false;
  bool reset_ = false;
  std::string received_;
};

class RecordingServer final : public httplib::Server {
 private:
  // Replaces httplib's own connection handling, which would read the socket through a stream that
  // keeps no copy. The handler runs inside process_request() on this thread, which is why a
  // thread-local pointer is enough to reach the stream.
  bool process_and_close_socket(socket_t sock) override {
    bool ok = false;
    bool reset = false;
    {
      TeeStream stream(sock);
      currentStream = &stream;
      bool closed = false;
      // The `true` asks for the connection to be closed after this request, so received() never
      // mixes the bytes of two requests.
      ok = process_request(stream, true, closed, [](httplib::Request&) {});
      // Worker threads are used again, and the stream is destroyed at the end of this block; a
      // pointer left here would dangle.
      currentStream = nullptr;
      reset = stream.reset();
    }
    if (!reset) ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// Overwrites the target and headers with what the client wrote, since httplib's parsed form need
// not keep the order or spelling. In "GET //api/x HTTP/1.1" the first space is at 3 and the last
// at 11, so the target is the 7 characters from 4: "//api/x".
void ParseRaw(const std::string& raw, RecordedRequest& request) {
  size_t end = raw.find("\r\n\r\n");
  request.raw = raw;
  std::string head = raw.substr(0, end);
  size_t pos = head.find("\r\n");
  std::string line = head.substr(0, pos);
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 != std::string::npos && sp2 > sp1) request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  request.headers.clear();
  // pos stands at the line break before the next field and becomes npos once the last field has
  // been cut out. A request without headers skips the loop.
  while (pos != std::string::npos) {
    size_t start = pos + 2;
    pos = head.find("\r\n", start);
    std::string field = head.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    // Blanks before the value are dropped, those after it kept: "A:  b " gives "b ". A value of
    // blanks alone becomes empty.
    size_t value = field.find_first_not_of(" \t", colon + 1);
    request.headers.emplace_back(field.substr(0, colon),
                                 value == std::string::npos ? std::string() : field.substr(value));
  }
}

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

// A throw-away self-signed certificate for 127.0.0.1, trusted by nobody.
std::pair<std::unique_ptr<EVP_PKEY, KeyDeleter>, std::unique_ptr<X509, CertDeleter>> MakeSelfSigned() {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, CertDeleter> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot make a test key");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour ago, so a small clock difference does not make it "not yet valid", until a
  // day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate needs.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Clients that check an IP address look for it among the subject alternative names, so the
  // common name alone would not do for a client told to trust this certificate.
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
    // X509_add_ext() stores a copy, so the extension is still ours to free.
    X509_add_ext(cert.get(), san, -1);
    X509_EXTENSION_free(san);
  }
  // Signing comes last because the signature covers every field set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the test certificate");
  return {std::move(key), std::move(cert)};
}

}  // namespace

struct LocalHttpServer::Impl {
  Scheme scheme = Scheme::Http;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  // Guards stopped, responder and requests. The other fields are set by the constructor before the
  // server thread starts and are only read afterwards.
  mutable std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  Responder responder;
  std::vector<RecordedRequest> requests;
  std::string certificatePem;

  bool Stopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.remotePort = currentStream ? 0 : req.remote_port;
    recorded.target = req.target;
    recorded.body = req.body;
    if (currentStream) {
      ParseRaw(currentStream->received(), recorded);
    } else {
      for (const auto& [key, value] : req.headers) recorded.headers.emplace_back(key, value);
    }
    Responder answer;
    {
      std::lock_guard lock(mutex);
      // Stored before the reply is made, so a test that has its response also finds the request in
      // Requests().
      requests.push_back(recorded);
      // The responder is copied under the lock and called outside it. It may therefore call
      // Requests() or SetResponder() itself without a deadlock, and a slow one does not hold up
      // other requests.
      answer = responder;
    }
    Reply reply = answer ? answer(recorded) : Reply{};
    if (reply.hang) {
      std::unique_lock lock(mutex);
      // The wait releases the mutex, so other requests are still served while this one hangs.
      stopping.wait(lock, [&] { return stopped; });
    }
    if (reply.reset && currentStream) {
      currentStream->Reset();
      return;
    }
    if (!reply.raw.empty() && currentStream) {
      bool open = currentStream->WriteAll(reply.raw);
      std::string next;
      while (open && reply.more && !Stopped() && reply.more(next)) open = currentStream->WriteAll(next);
      // Returning from the handler makes httplib send a response of its own; closing the stream
      // first keeps that out of the raw bytes.
      currentStream->Close();
      return;
    }
    res.status = reply.status;
    for (const auto& [key, value] : reply.headers) res.set_header(key.c_str(), value);
    res.set_content(reply.body, reply.contentType.c_str());
  }
};

LocalHttpServer::LocalHttpServer(Responder responder, Scheme scheme) : impl_(std::make_unique<Impl>()) {
  impl_->scheme = scheme;
  impl_->responder = std::move(responder);
  if (scheme == Scheme::Https) {
    auto [key, cert] = MakeSelfSigned();
    // OpenSSL counts references to the key and certificate, so the server keeps them after the
    // local owners go at the end of this block.
    impl_->server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    if (BIO* pem = BIO_new(BIO_s_mem())) {
      if (PEM_write_bio_X509(pem, cert.get()) == 1) {
        char* data = nullptr;
        // data points into the BIO's own buffer and has to be copied before BIO_free().
        long size = BIO_get_mem_data(pem, &data);
        impl_->certificatePem.assign(data, static_cast<std::size_t>(size));
      }
      BIO_free(pem);
    }
  } else {
    impl_->server = std::make_unique<RecordingServer>();
  }
  // A client that keeps its connection may send all of its requests on it.
  impl_->server->set_keep_alive_max_count(100'000);
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->Handle(req, res); };
  // The pattern matches every path, so no request gets the library's own 404. httplib hands HEAD
  // requests to the Get handlers.
  impl_->server->Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
  impl_->server->Patch(".*", handler).Options(".*", handler);
  // Binding happens here and not on the thread, so Port() and BaseUrl() are right as soon as the
  // constructor returns, and a failure can be thrown to the test.
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("cannot bind the local test server");
  // The loop below waits until the server runs, so that the destructor's stop() meets a running
  // server even in a very short test.
  impl_->thread = std::thread([server = impl_->server.get()] { server->listen_after_bind(); });
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalHttpServer::~LocalHttpServer() {
  {
    // Set under the mutex: otherwise a handler that has just found stopped false, but is not yet
    // asleep, could miss the notification.
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  // Hanging handlers must be released before the join, because the listening thread waits for its
  // handlers to finish.
  impl_->stopping.notify_all();
  impl_->server->stop();
  impl_->thread.join();
}

bool LocalHttpServer::HttpsAvailable() { return true; }

int LocalHttpServer::Port() const { return impl_->port; }

std::string LocalHttpServer::CertificatePem() const { return impl_->certificatePem; }

std::string LocalHttpServer::BaseUrl() const {
  return std::string(impl_->scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<RecordedRequest> LocalHttpServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy taken under the lock, so the test can walk it while more requests arrive.
  return impl_->requests;
}

// Counts from the next request recorded; one already being answered keeps the responder it copied.
void LocalHttpServer::SetResponder(Responder responder) {
  std::lock_guard lock(impl_->mutex);
  impl_->responder = std::move(responder);
}

}  // namespace tarnwick::testing
