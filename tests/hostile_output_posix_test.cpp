// Outside text that tries to drive the operator's terminal, and outputs that
// go away mid-run: the binary end to end with a hostile archive, a hostile
// management server and hostile database rows (the fake Oracle client).
#include <csignal>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "fake_oracle.h"
#include "interactive_process.h"
#include "local_http_server.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// No byte that starts a terminal sequence or breaks a line, other than the
// line feeds that end lines.
void ExpectNoControlCharacters(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
              static_cast<unsigned char>(text[i + 1]) >= 0x80;
    EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F || c1) << "byte " << i << " of: " << text;
  }
}

void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A stored (uncompressed) archive of regular files.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out, central;
  for (const auto& [name, data] : files) {
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    const std::uint64_t offset = out.size();
    PutLe(out, 0x04034B50, 4);
    PutLe(out, 20, 2), PutLe(out, 0, 2), PutLe(out, 0, 2), PutLe(out, 0, 2), PutLe(out, 0x21, 2);
    PutLe(out, crc, 4), PutLe(out, data.size(), 4), PutLe(out, data.size(), 4);
    PutLe(out, name.size(), 2), PutLe(out, 0, 2);
    out += name + data;
    PutLe(central, 0x02014B50, 4);
    PutLe(central, 0x0314, 2), PutLe(central, 20, 2), PutLe(central, 0, 2), PutLe(central, 0, 2);
    PutLe(central, 0, 2), PutLe(central, 0x21, 2);
    PutLe(central, crc, 4), PutLe(central, data.size(), 4), PutLe(central, data.size(), 4);
    PutLe(central, name.size(), 2), PutLe(central, 0, 2), PutLe(central, 0, 2), PutLe(central, 0, 2);
    PutLe(central, 0, 2), PutLe(central, 0100644u << 16, 4), PutLe(central, offset, 4);
    central += name;
  }
  const std::uint64_t centralOffset = out.size();
  out += central;
  PutLe(out, 0x06054B50, 4);
  PutLe(out, 0, 2), PutLe(out, 0, 2), PutLe(out, files.size(), 2), PutLe(out, files.size(), 2);
  PutLe(out, central.size(), 4), PutLe(out, centralOffset, 4), PutLe(out, 0, 2);
  return out;
}

const std::string kEvil =
    "evil\x1b]0;pwned\x07\r\n\xE2\x9C\x93 forged\x1b[2J\xC2\x9B"
    "1m\xC0\x8A";
const std::string kEvilShown = "evil\\x1b]0;pwned\\x07\\r\\n\xE2\x9C\x93 forged\\x1b[2J\\u009b1m\\xc0\\x8a";

TEST(HostileOutput, ArchiveEntryNameInAFailureLine) {
  TempDir dir, tmp;
  // The second entry needs the first, a file, as its directory.
  WriteFile(dir / "dist.zip", StoredZip({{kEvil, "x"}, {kEvil + "/child", "y"}}));
  ProcessOptions options;
  options.env["TMPDIR"] = tmp.path().string();

  ProcessResult r = RunTarnwick({"theme", "update", "--jar-path", (dir / "dist.zip").string()}, options);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Unzipping Dunmoor Dedicated .zip file...\n");
  EXPECT_THAT(r.err, ::testing::StartsWith("✖ Error unzipping zip file: "));
  EXPECT_THAT(r.err, HasSubstr(kEvilShown));
  // The failure line, and the one after it naming the kept working directory.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_THAT(r.err.substr(r.err.find('\n') + 1), ::testing::StartsWith("The working directories are kept: "));
  ExpectNoControlCharacters(r.err);
}

TEST(HostileOutput, JarPathInAFailureLine) {
  TempDir dir;
  ProcessResult r = RunTarnwick({"theme", "update", "--jar-path", (dir / kEvil).string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(kEvilShown + "'): No such file or directory\n"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  ExpectNoControlCharacters(r.err);
}

// Agent rows whose names and aliases are made to forge lines, and whose
// applications come back from the server with names of the same kind.
std::string HostileSchema(int agents) {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  const std::string recently = std::to_string((now.count() - 60) * 1000);
  std::string sql = R"sql(
    CREATE TABLE INSTANCE (INSTANCE_ID NUMBER, NAME VARCHAR2(255), ALIAS_NAME VARCHAR2(255), DELETED NUMBER,
                           APPLICATION_ID NUMBER);
    CREATE TABLE INSTANCE_HISTORY (NAME VARCHAR2(255), APPLICATION_ID NUMBER, REV NUMBER);
    CREATE TABLE REVINFO (REV_ID NUMBER, REV_TIMESTAMP NUMBER);
  )sql";
  for (int i = 0; i < agents; ++i) {
    const std::string id = std::to_string(100 + i), name = "'n" + id + "'";
    // SQLite's char() puts the control characters into the row.
    const std::string alias = "'a" + id + "' || char(27) || ']0;x' || char(7) || char(13) || char(10) || 'forged'";
    sql +=
        "INSERT INTO INSTANCE VALUES (" + id + ", " + name + ", " + alias + ", " + std::to_string(i % 2) + ", NULL);\n";
    sql += "INSERT INTO INSTANCE_HISTORY VALUES (" + name + ", 10, " + std::to_string(2 * i + 1) + "), (" + name +
           ", NULL, " + std::to_string(2 * i + 2) + ");\n";
    sql += "INSERT INTO REVINFO VALUES (" + std::to_string(2 * i + 2) + ", " + recently + ");\n";
  }
  return sql;
}

Reply HostileDunmoor(const RecordedRequest& r) {
  if (r.method == "POST" && r.target == "/api/auth/login") return Reply::With(200, "tok-1");
  if (r.method == "GET" && r.target == "/api/applications")
    return Reply::With(200, R"([{"id":10,"name":"Pay\u001b[2J\r\nments"}])", "application/json");
  if (r.method == "PUT" && r.target.starts_with("/api/instances/")) return Reply::With(200);
  return Reply::With(404);
}

std::vector<std::string> RestoreArgs(const LocalHttpServer& server, bool execute) {
  std::vector<std::string> args{"restore-agents", "--oracle-host",      "db.example.com", "--oracle-user",
                                "reader",         "--oracle-password",  "oracle-secret",  "--oracle-service-name",
                                "ORCL",           "--dunmoor-url",      server.BaseUrl(), "--dunmoor-username",
                                "admin",          "--dunmoor-password", "dunmoor-secret"};
  if (execute) args.push_back("--execute");
  return args;
}

std::map<std::string, std::optional<std::string>> OracleEnvironment(const FakeOracle& oracle) {
  auto env = oracle.Environment();
  env["LD_LIBRARY_PATH"] = FakeOracle::LibraryDir().string();
  return env;
}

TEST(HostileOutput, ServerAndDatabaseTextInTheReport) {
  FakeOracle oracle(HostileSchema(1));
  LocalHttpServer server(HostileDunmoor);
  ProcessOptions options;
  options.env = OracleEnvironment(oracle);

  ProcessResult r = RunTarnwick(RestoreArgs(server, true), options);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  - Name: a100\\x1b]0;x\\x07\\r\\nforged (n100)\n"));
  EXPECT_THAT(r.out, HasSubstr("    Previous Application assignment: Pay\\x1b[2J\\r\\nments\n"));
  EXPECT_THAT(r.out, HasSubstr("✓ Successfully restored agent 'a100\\x1b]0;x\\x07\\r\\nforged' to Application "
                               "'Pay\\x1b[2J\\r\\nments'\n"));
  ExpectNoControlCharacters(r.out);
  ExpectNoControlCharacters(r.err);
}

TEST(HostileOutput, AClosedStandardOutputDoesNotStopTheRestore) {
  constexpr int kAgents = 40;
  FakeOracle oracle(HostileSchema(kAgents));
  LocalHttpServer server(HostileDunmoor);
  InteractiveProcess run(TARNWICK_BINARY, RestoreArgs(server, true), OracleEnvironment(oracle));
  ASSERT_TRUE(run.WaitForOutput("✓ All options provided.\n"));
  run.CloseOutput();  // as `| head -1` does after its line

  ProcessResult r = run.Finish();

  EXPECT_EQ(r.status, 0) << r.err;
  int puts = 0;
  for (const RecordedRequest& request : server.Requests()) puts += request.method == "PUT";
  // Deleted agents take two requests, unassigned ones one.
  EXPECT_EQ(puts, kAgents + kAgents / 2);
}

std::string CommandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostileOutput, PasswordsLeaveTheProcessList) {
  // The login never answers, so the run sits in its first request while the
  // test reads its command line.
  LocalHttpServer server([](const RecordedRequest&) { return Reply::Hang(); });
  std::vector<std::string> args = RestoreArgs(server, false);
  args[10] = "http://admin:url-secret@127.0.0.1:" + std::to_string(server.Port());
  InteractiveProcess run(TARNWICK_BINARY, args);
  ASSERT_TRUE(run.WaitForOutput("✓ All options provided.\n"));

  const std::string cmdline = CommandLineOf(run.Pid());

  EXPECT_THAT(cmdline, HasSubstr("--oracle-user"));
  for (const char* secret : {"oracle-secret", "dunmoor-secret", "url-secret"}) {
    EXPECT_THAT(cmdline, Not(HasSubstr(secret)));
  }
  EXPECT_THAT(cmdline, HasSubstr("http://admin:**********@127.0.0.1:"));
}

TEST(HostileOutput, OnlyTheWordsTakenAsPasswordsLeaveTheProcessList) {
  using namespace std::string_literals;
  LocalHttpServer server([](const RecordedRequest&) { return Reply::Hang(); });
  // The parser takes "--dunmoor-password" as the user name and TopSecret9
  // as the password.
  std::vector<std::string> args{"restore-agents",
                                "--oracle-host",
                                "db",
                                "--oracle-user",
                                "reader",
                                "--oracle-password=pa\"ss-word",
                                "--oracle-service-name",
                                "ORCL",
                                "--dunmoor-url",
                                server.BaseUrl(),
                                "--dunmoor-username",
                                "--dunmoor-password",
                                "--dunmoor-password",
                                "TopSecret9"};
  InteractiveProcess run(TARNWICK_BINARY, args);
  ASSERT_TRUE(run.WaitForOutput("✓ All options provided.\n"));

  const std::string cmdline = CommandLineOf(run.Pid());

  EXPECT_THAT(cmdline, Not(HasSubstr("TopSecret9")));
  EXPECT_THAT(cmdline, Not(HasSubstr("ss-word")));
  EXPECT_THAT(cmdline, HasSubstr("--oracle-password=**********\0"s));
  EXPECT_THAT(cmdline, HasSubstr("--dunmoor-username\0--dunmoor-password\0--dunmoor-password\0**********"s));
  EXPECT_THAT(cmdline, HasSubstr("--oracle-user\0reader\0"s));
}

TEST(HostileOutput, AnInterruptedExecuteSaysWhereItStopped) {
  FakeOracle oracle(HostileSchema(4));
  // Agent 100 is restored; the undelete of agent 101 never answers.
  LocalHttpServer server([](const RecordedRequest& r) {
    if (r.method == "PUT" && r.target == "/api/instances/101") return Reply::Hang();
    return HostileDunmoor(r);
  });
  InteractiveProcess run(TARNWICK_BINARY, RestoreArgs(server, true), OracleEnvironment(oracle));
  ASSERT_TRUE(run.WaitForOutput("✓ Successfully restored agent"));
  for (int i = 0; i < 6000 && server.Requests().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(run.Pid(), SIGINT);

  ProcessResult r = run.Finish();

  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_THAT(r.err, HasSubstr("✖ Interrupted while restoring agent 101 ("));
  EXPECT_THAT(r.err, HasSubstr("✖ Interrupted by SIGINT; no further request was sent.\n"
                               "✖ Not every agent was restored: 1 restored, 1 failed, 2 not attempted.\n"));
  EXPECT_THAT(r.out, HasSubstr("\n✓ Restored 1 unassigned and 0 deleted Agents.\n"));
  int puts = 0;
  for (const RecordedRequest& request : server.Requests()) puts += request.method == "PUT";
  EXPECT_EQ(puts, 2);
}

TEST(HostileOutput, AnInternationalHostNameIsConvertedInAUtf8Locale) {
  ProcessOptions options;
  options.env["LC_ALL"] = "C.UTF-8";
  std::vector<std::string> args{"restore-agents",
                                "--oracle-host",
                                "db",
                                "--oracle-user",
                                "u",
                                "--oracle-password",
                                "p",
                                "--oracle-service-name",
                                "S",
                                "--dunmoor-url",
                                "http://b\u00fccher.invalid:1",
                                "--dunmoor-username",
                                "u",
                                "--dunmoor-password",
                                "p"};
  ProcessResult r = RunTarnwick(args, options);
  EXPECT_EQ(r.status, 1);
  // The name reaches the resolver, punycoded; it is not refused as malformed.
  EXPECT_THAT(r.err, Not(HasSubstr("illegal")));
  EXPECT_THAT(r.err, HasSubstr("resolve"));
}

// A plain HTTP server that keeps each connection open for further requests
// and keeps every byte it receives, so that a test sees anything written
// into a connection besides well-formed requests. Small on purpose: one
// thread per connection, Content-Length bodies only.
class KeepAliveServer {
 public:
  // answer: the response to send for a request's head and body.
  explicit KeepAliveServer(std::function<std::string(const std::string& head)> answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot start the keep-alive server");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~KeepAliveServer() {
    stopped_ = true;
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int sock : sockets_) ::shutdown(sock, SHUT_RDWR);
    for (std::thread& t : connections_) t.join();
    for (int sock : sockets_) ::close(sock);
    ::close(listener_);
  }
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request heads received, in order, and whatever arrived that did not
  // start a well-formed request.
  std::vector<std::string> Heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }
  std::vector<std::string> Stray() const {
    std::lock_guard lock(mutex_);
    return stray_;
  }

 private:
  void Accept() {
    while (!stopped_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int sock = ::accept(listener_, nullptr, nullptr);
      if (sock < 0) continue;
      std::lock_guard lock(mutex_);
      sockets_.push_back(sock);
      connections_.emplace_back([this, sock] { Serve(sock); });
    }
  }

  static bool WellFormed(const std::string& head) {
    for (const char* method : {"GET /", "POST /", "PUT /"}) {
      const std::string line = head.substr(0, head.find("\r\n"));
      if (line.starts_with(method) && line.ends_with(" HTTP/1.1")) return true;
    }
    return false;
  }

  void Serve(int sock) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
        if (n <= 0) {
          if (!buffer.empty()) Record(stray_, buffer);
          return;
        }
        buffer.append(chunk, static_cast<size_t>(n));
      }
      std::string head = buffer.substr(0, end + 4);
      if (!WellFormed(head)) {
        Record(stray_, buffer);
        return;
      }
      size_t length = 0;
      if (size_t at = head.find("Content-Length: "); at != std::string::npos)
        length = std::stoul(head.substr(at + 16, head.find("\r\n", at) - at - 16));
      while (buffer.size() < end + 4 + length) {
        ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<size_t>(n));
      }
      Record(heads_, head);
      buffer.erase(0, end + 4 + length);
      const std::string reply = answer_(head);
      if (::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return;
    }
  }

  void Record(std::vector<std::string>& list, const std::string& text) {
    std::lock_guard lock(mutex_);
    list.push_back(text);
  }

  std::function<std::string(const std::string&)> answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> connections_;
  std::vector<std::string> heads_, stray_;
};

std::string Answer(int status, const std::string& body = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: text/plain\r\n\r\n" + body;
}

TEST(HostileOutput, StartedWithoutStandardStreamsNoLineGoesIntoAConnection) {
  constexpr int kAgents = 4;
  FakeOracle oracle(HostileSchema(kAgents));
  // Agent 101 (deleted) is undeleted, but its assignment fails: two failure
  // lines go to standard error, and two more agents follow.
  KeepAliveServer server([](const std::string& head) {
    if (head.starts_with("POST /api/auth/login ")) return Answer(200, "tok-1");
    if (head.starts_with("GET /api/applications ")) return Answer(200, R"([{"id":10,"name":"Payments"}])");
    if (head.starts_with("PUT /api/instances/101 ") && head.find("Content-Length: 20\r\n") != std::string::npos)
      return Answer(500);
    if (head.starts_with("PUT /api/instances/")) return Answer(200);
    return Answer(404);
  });
  std::vector<std::string> args{"restore-agents", "--oracle-host",      "db.example.com", "--oracle-user",
                                "reader",         "--oracle-password",  "oracle-secret",  "--oracle-service-name",
                                "ORCL",           "--dunmoor-url",      server.BaseUrl(), "--dunmoor-username",
                                "admin",          "--dunmoor-password", "dunmoor-secret", "--execute"};
  std::vector<std::string> argv{TARNWICK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvPointers;
  argvPointers.reserve(argv.size() + 1);
  for (std::string& word : argv) argvPointers.push_back(word.data());
  argvPointers.push_back(nullptr);
  std::vector<std::string> env = MergedEnvironment(OracleEnvironment(oracle));
  std::vector<char*> envPointers;
  envPointers.reserve(env.size() + 1);
  for (std::string& entry : env) envPointers.push_back(entry.data());
  envPointers.push_back(nullptr);
  // As `tarnwick ... <&- >&- 2>&-` starts it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::vector<std::string> stray = server.Stray();
  EXPECT_TRUE(stray.empty()) << stray.size() << " stray texts; the first begins "
                             << ::testing::PrintToString(stray.empty() ? std::string() : stray[0].substr(0, 60));
  const std::vector<std::string> heads = server.Heads();
  ASSERT_EQ(heads.size(), 2u + kAgents + kAgents / 2);
  int puts = 0;
  for (const std::string& head : heads) puts += head.starts_with("PUT /api/instances/");
  EXPECT_EQ(puts, kAgents + kAgents / 2);
}

}  // namespace
}  // namespace tarnwick::testing
