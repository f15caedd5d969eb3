// The recording test server over Winsock: plain HTTP/1.1 on 127.0.0.1, one
// request per connection, each connection on a thread of its own so that a
// hanging reply never holds up the next client.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "local_http_server.h"

namespace tarnwick::testing {
namespace {

// The static initializer runs once even when several threads arrive together. If it throws, it
// counts as not run, and the next call tries again.
void StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("cannot start Winsock");
    return true;
  }();
  (void)started;
}

// Fills in method, target and headers from the head of the request (request
// line and header lines, without the blank line).
void ParseHead(const std::string& head, RecordedRequest& request) {
  size_t pos = head.find("\r\n");
  std::string line = head.substr(0, pos);
  // The target lies between the first and the last space, so "GET /a b HTTP/1.1" gives "/a b".
  // With no space at all, the whole line becomes the method and the target stays empty.
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  request.method = line.substr(0, sp1);
  if (sp1 != std::string::npos && sp2 > sp1) request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  // pos is the line break before the next field. After the last field find() gives npos and the
  // loop ends.
  while (pos != std::string::npos) {
    size_t start = pos + 2;
    pos = head.find("\r\n", start);
    std::string field = head.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    size_t colon = field.find(':');
    // A line without a colon is left out of headers, though it can still be seen in raw.
    if (colon == std::string::npos) continue;
    size_t value = field.find_first_not_of(" \t", colon + 1);
    request.headers.emplace_back(field.substr(0, colon),
                                 value == std::string::npos ? std::string() : field.substr(value));
  }
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    // A status not listed still gets a phrase, such as "418 Status"; clients go by the number.
    default:
      return "Status";
  }
}

bool SendAll(SOCKET sock, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send() takes an int length, so at most 1 MiB is offered at a time; 2.5 MiB needs at least
    // three calls. What was not taken is offered again from `sent`.
    int n = ::send(sock, data.data() + sent, static_cast<int>(std::min<size_t>(data.size() - sent, 1 << 20)), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool LocalHttpServer::HttpsAvailable() { return false; }

struct LocalHttpServer::Impl {
  SOCKET listener = INVALID_SOCKET;
  int port = 0;
  std::thread acceptor;
  // Guards stopped, responder, requests, workers and open. The acceptor thread fills workers and
  // open, and each worker takes its own socket out of open again.
  mutable std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  Responder responder;
  std::vector<RecordedRequest> requests;
  std::vector<std::thread> workers;
  std::vector<SOCKET> open;  // connections being served, shut down on stop

  bool Stopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  void Accept() {
    for (;;) {
      SOCKET sock = ::accept(listener, nullptr, nullptr);
      // Taken only after accept() has returned, so the wait for a client never blocks the workers
      // or the destructor.
      std::lock_guard lock(mutex);
      // The destructor sets stopped and walks open under this same mutex. A connection is
      // therefore either in open by then and gets shut down, or is seen here and closed unserved.
      if (stopped) {
        if (sock != INVALID_SOCKET) ::closesocket(sock);
        return;
      }
      if (sock == INVALID_SOCKET) continue;
      open.push_back(sock);
      // Started with the lock held, so the worker is in workers before the destructor can join the
      // acceptor and go through that list.
      workers.emplace_back([this, sock] { Serve(sock); });
    }
  }

  // Waits up to five seconds for the socket to become readable.
  static bool Readable(SOCKET sock) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(sock, &set);
    timeval wait{5, 0};
    // Winsock ignores the first argument. A timeout (0) and an error (negative) both come out as
    // false.
    return ::select(0, &set, nullptr, nullptr, &wait) > 0;
  }

  // Reads one request; nothing when the client goes away before its head is
  // complete.
  static std::optional<RecordedRequest> Read(SOCKET sock) {
    std::string raw;
    char buffer[16 * 1024];
    // Appends one chunk to raw. False means five seconds of silence, an orderly close or an error;
    // the callers treat the three alike.
    auto more = [&] {
      if (!Readable(sock)) return false;
      int n = ::recv(sock, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      raw.append(buffer, static_cast<size_t>(n));
      return true;
    };
    size_t headEnd;
    // The whole buffer is searched again after each chunk, because the blank line may arrive split
    // over two of them.
    while ((headEnd = raw.find("\r\n\r\n")) == std::string::npos) {
      if (!more()) return std::nullopt;
    }
    RecordedRequest request;
    ParseHead(raw.substr(0, headEnd), request);
    // Stays 0 when the header is missing or is not a number, since from_chars() leaves its target
    // alone on failure; the body is then empty.
    size_t length = 0;
    if (auto text = request.Header("Content-Length")) {
      std::from_chars(text->data(), text->data() + text->size(), length);
    }
    // Skips the four bytes of the blank line. With headEnd at 60 and a length of 10, the body
    // starts at 64 and reading goes on until raw holds 74 bytes.
    const size_t bodyStart = headEnd + 4;
    while (raw.size() < bodyStart + length) {
      // A client that stops early is still recorded, with as much of the body as came.
      if (!more()) break;
    }
    request.body = raw.substr(bodyStart, length);
    // Moved last, since the head and the body were cut out of it above.
    request.raw = std::move(raw);
    return request;
  }

  void Serve(SOCKET sock) {
    if (std::optional<RecordedRequest> request = Read(sock)) {
      Responder answer;
      {
        std::lock_guard lock(mutex);
        requests.push_back(*request);
        // Copied under the lock and called without it, so a responder may use the server's own
        // methods and a slow one holds up no other connection.
        answer = responder;
      }
      Reply reply = answer ? answer(*request) : Reply{};
      bool send = true;
      if (reply.reset) {
        // A zero linger makes the close an abortive one: the client sees a
        // reset instead of the end of the stream.
        linger abort{1, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
        std::lock_guard lock(mutex);
        // Removing and closing happen under one lock. Otherwise the destructor could shut down a
        // handle that Windows has already given to another socket.
        std::erase(open, sock);
        ::closesocket(sock);
        return;
      }
      if (reply.hang) {
        std::unique_lock lock(mutex);
        stopping.wait(lock, [&] { return stopped; });
        // The wait ends only when the server stops, and the client then gets the end of the
        // connection, not a late response.
        send = false;
      }
      if (!reply.raw.empty()) {
        // Raw bytes stand in for the whole response, so no status line or header is added. The
        // loop asks for the stop on every round, which is what ends an endless body.
        bool connected = SendAll(sock, reply.raw);
        std::string next;
        while (connected && reply.more && !Stopped() && reply.more(next)) connected = SendAll(sock, next);
        send = false;
      }
      if (send) {
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
        for (const auto& [key, value] : reply.headers) out += key + ": " + value + "\r\n";
        out += "Content-Type: " + reply.contentType + "\r\n";
        // The length is that of the body even for HEAD, where the body itself is left out below.
        // "Connection: close" tells the client to open a new connection for its next request, as
        // this one serves a single request.
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (request->method != "HEAD") out += reply.body;
        SendAll(sock, out);
      }
    }
    std::lock_guard lock(mutex);
    std::erase(open, sock);
    ::shutdown(sock, SD_BOTH);
    ::closesocket(sock);
  }
};

LocalHttpServer::LocalHttpServer(Responder responder, Scheme scheme) : impl_(std::make_unique<Impl>()) {
  // Tests have to ask HttpsAvailable() before they choose Scheme::Https.
  if (scheme == Scheme::Https) throw std::runtime_error("the Windows test server speaks plain HTTP only");
  StartWinsock();
  // No lock is needed yet: the acceptor thread starts at the end of this constructor.
  impl_->responder = std::move(responder);
  impl_->listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (impl_->listener == INVALID_SOCKET) throw std::runtime_error("cannot make the test server's socket");
  // sin_port stays 0, which lets the system pick a free port; getsockname() then writes the chosen
  // one back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(impl_->listener, SOMAXCONN) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(impl_->listener);
    // The destructor does not run when a constructor throws, so the listener is closed by hand
    // first.
    throw std::runtime_error("cannot bind the local test server");
  }
  impl_->port = ntohs(address.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->Accept(); });
}

// The order matters: set the flag, wake whatever waits, join the acceptor, then the workers. Each
// thread checks the flag after it wakes, so waking before setting it could leave one waiting
// again.
LocalHttpServer::~LocalHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // The sockets below are only shut down, not closed: each worker still uses its own and closes
    // it on the way out.
    impl_->stopped = true;
    // Wakes any read still waiting for a client.
    for (SOCKET sock : impl_->open) ::shutdown(sock, SD_BOTH);
  }
  impl_->stopping.notify_all();
  // A connection of our own wakes accept(), which then sees the stop.
  SOCKET waker = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(impl_->port));
  static_cast<void>(::connect(waker, reinterpret_cast<sockaddr*>(&address), sizeof address));
  // The listener stays open until here because the acceptor may still be using it.
  impl_->acceptor.join();
  ::closesocket(waker);
  ::closesocket(impl_->listener);
  // No worker starts after the acceptor has ended.
  for (std::thread& worker : impl_->workers) worker.join();
}

int LocalHttpServer::Port() const { return impl_->port; }

std::string LocalHttpServer::CertificatePem() const { return {}; }

std::string LocalHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<RecordedRequest> LocalHttpServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void LocalHttpServer::SetResponder(Responder responder) {
  std::lock_guard lock(impl_->mutex);
  impl_->responder = std::move(responder);
}

}  // namespace tarnwick::testing
