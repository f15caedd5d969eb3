// The passwords' other sources, the private CA, the version the server sees
// and the cleartext warning, through the real binary against the local
// server and the fake Oracle client.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>

#include "fake_oracle.h"
#include "local_http_server.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The tables only: the run logs in to both sides and finds nothing to do.
constexpr const char* kEmptySchema = R"sql(
  CREATE TABLE INSTANCE (INSTANCE_ID NUMBER, NAME VARCHAR2(255), ALIAS_NAME VARCHAR2(255), DELETED NUMBER,
                         APPLICATION_ID NUMBER);
  CREATE TABLE INSTANCE_HISTORY (NAME VARCHAR2(255), APPLICATION_ID NUMBER, REV NUMBER);
  CREATE TABLE REVINFO (REV_ID NUMBER, REV_TIMESTAMP NUMBER);
)sql";

// Answers the two requests of a run that finds nothing to do: the login gets a token and the
// application list is empty. Any other method or target gets 404.
Reply Dunmoor(const RecordedRequest& r) {
  if (r.method == "POST" && r.target == "/api/auth/login") return Reply::With(200, "tok-1");
  if (r.method == "GET" && r.target == "/api/applications") return Reply::With(200, "[]", "application/json");
  return Reply::With(404);
}

// Every required flag but the two passwords.
std::vector<std::string> ArgsWithoutPasswords(const std::string& url, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"restore-agents",
                                "--oracle-host",
                                "db.example.com",
                                "--oracle-user",
                                "reader",
                                "--oracle-service-name",
                                "ORCL",
                                "--dunmoor-url",
                                url,
                                "--dunmoor-username",
                                "admin"};
  // The extra flags go last, after the fixed ones, so a case's own flags stand together at the end
  // of the command line.
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The variables a run needs for the fake Oracle client, without any
// password variable this process may have.
std::map<std::string, std::optional<std::string>> BaseEnvironment(const FakeOracle& oracle) {
  // A nullopt entry takes the variable out of what the child inherits. Leaving the key out instead
  // would let a value from the developer's shell through, and a test for a missing or prompted
  // password would then find one.
  auto env = oracle.Environment();
  env["LD_LIBRARY_PATH"] = FakeOracle::LibraryDir().string();
  env["TARNWICK_DUNMOOR_PASSWORD"] = std::nullopt;
  env["TARNWICK_ORACLE_PASSWORD"] = std::nullopt;
  return env;
}

// The exact login body, with the user name from ArgsWithoutPasswords: LoginBody("d") is
// {"username":"admin","password":"d"}. The password goes in unescaped, so it must hold no quotes
// or backslashes.
std::string LoginBody(const std::string& password) { return R"({"username":"admin","password":")" + password + "\"}"; }

// The call as the fake client records it. User, host and service name match ArgsWithoutPasswords;
// the port and both timeouts are given by no flag, so this text also pins what the program adds by
// itself.
std::string Logon(const std::string& password) {
  return "logon user=reader password=" + password +
         " db=db.example.com:1521/ORCL?connect_timeout=30&transport_connect_timeout=30";
}

// Picks by method and not by target, so a second login or any other unexpected POST also lands in
// the list and fails an ElementsAre with one body.
std::vector<std::string> LoginBodies(const LocalHttpServer& server) {
  std::vector<std::string> bodies;
  for (const RecordedRequest& r : server.Requests())
    if (r.method == "POST") bodies.push_back(r.body);
  return bodies;
}

// The mode is set by chmod after the write because chmod ignores the umask. A case that needs
// exactly 0640 gets it on any machine.
std::string OwnerOnlyFile(const TempDir& dir, const std::string& name, const std::string& contents,
                          mode_t mode = 0600) {
  std::string path = (dir / name).string();
  WriteFile(path, contents);
  ::chmod(path.c_str(), mode);
  return path;
}

// The entries in environ and cmdline are separated by NUL bytes, which the string keeps, so a
// substring search reaches past the first one. A file that can't be opened gives an empty string;
// callers should therefore first look for something that must be there before they trust that a
// secret is absent.
std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RestoreSources, EachSourceGivesItsPassword) {
  TempDir dir;
  // Just the first line counts, without its line ending: "file-d\r\nnot this\n" must give
  // "file-d". The Oracle file has no line ending at all and must work too.
  const std::string dunmoorFile = OwnerOnlyFile(dir, "dunmoor.pw", "file-d\r\nnot this\n");
  const std::string oracleFile = OwnerOnlyFile(dir, "oracle.pw", "file-o");
  // flags, env and stdinText are what the run is given; dunmoor and oracle are the passwords that
  // must reach each side. The flag cases mix the two spellings, a separate word and "=".
  const struct {
    const char* label;
    std::vector<std::string> flags;
    std::map<std::string, std::string> env;
    std::string stdinText;
    std::string dunmoor, oracle;
  } cases[] = {
      {"flags", {"--dunmoor-password", "flag-d", "--oracle-password=flag-o"}, {}, "", "flag-d", "flag-o"},
      {"files",
       {"--dunmoor-password-file", dunmoorFile, "--oracle-password-file=" + oracleFile},
       {},
       "",
       "file-d",
       "file-o"},
      {"standard input and a flag",
       {"--oracle-password-file", "-", "--dunmoor-password", "flag-d"},
       {},
       "stdin-o\nrest\n",
       "flag-d",
       "stdin-o"},
      {"the environment",
       {},
       {{"TARNWICK_DUNMOOR_PASSWORD", "env-d"}, {"TARNWICK_ORACLE_PASSWORD", "env-o"}},
       "",
       "env-d",
       "env-o"},
      {"a flag before the environment",
       {"--dunmoor-password", "flag-d"},
       {{"TARNWICK_DUNMOOR_PASSWORD", "env-d"}, {"TARNWICK_ORACLE_PASSWORD", "env-o"}},
       "",
       "flag-d",
       "env-o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new client and server for each case, so the recorded calls and requests belong to this run
    // alone.
    FakeOracle oracle(kEmptySchema);
    LocalHttpServer server(Dunmoor);
    ProcessOptions options;
    options.env = BaseEnvironment(oracle);
    // Overwrites the nullopt entries of BaseEnvironment, so a case that names a password variable
    // really sets it.
    for (const auto& [name, value] : c.env) options.env[name] = value;
    options.stdinText = c.stdinText;
    ProcessResult r = RunTarnwick(ArgsWithoutPasswords(server.BaseUrl(), c.flags), options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no warning for the loopback
    EXPECT_THAT(r.out, HasSubstr("Stopping here. No Agents to restore.\n"));
    // ElementsAre with one element asks for exactly one login, so a retry or a first try with
    // another source's password fails as well.
    EXPECT_THAT(LoginBodies(server), ElementsAre(LoginBody(c.dunmoor)));
    EXPECT_THAT(oracle.Calls("logon"), ElementsAre(Logon(c.oracle)));
  }
}

TEST(RestoreSources, BadInputIsRefusedBeforeAnythingIsSent) {
  TempDir dir;
  // Mode 0640 lets the group read the file, which is enough for a refusal; the expected message
  // repeats the mode.
  const std::string exposed = OwnerOnlyFile(dir, "exposed.pw", "pw\n", 0640);
  const std::string good = OwnerOnlyFile(dir, "good.pw", "pw\n");
  const std::string notPem = OwnerOnlyFile(dir, "ca.pem", "not a certificate\n");
  const std::string missing = (dir / "missing").string();
  const struct {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--dunmoor-password", "d", "--oracle-password-file", missing},
       "✖ --oracle-password-file \"" + missing + "\": open('" + missing + "'): No such file or directory\n"},
      {{"--dunmoor-password-file", exposed, "--oracle-password", "o"},
       "✖ --dunmoor-password-file \"" + exposed +
           "\": others than its owner may read it (mode 0640); run chmod 600 \"" + exposed + "\" first\n"},
      {{"--dunmoor-password", "d", "--dunmoor-password-file", good, "--oracle-password", "o"},
       "✖ --dunmoor-password and --dunmoor-password-file both give the password; give only one of them\n"},
      {{"--dunmoor-password-file", "-", "--oracle-password-file", "-"},
       "✖ --dunmoor-password-file and --oracle-password-file cannot both read standard input ('-'); give a file for "
       "one of them\n"},
      {{"--dunmoor-password", "d", "--oracle-password", "o", "--cacert", missing},
       "✖ --cacert \"" + missing + "\": open('" + missing + "'): No such file or directory\n"},
      {{"--dunmoor-password", "d", "--oracle-password", "o", "--cacert", notPem},
       "✖ --cacert \"" + notPem + "\": holds no PEM certificate (a \"-----BEGIN CERTIFICATE-----\" block)\n"},
  };
  for (const auto& c : cases) {
    FakeOracle oracle(kEmptySchema);
    LocalHttpServer server(Dunmoor);
    ProcessOptions options;
    options.env = BaseEnvironment(oracle);
    // Standard input holds a usable password in every case, so the one with two "-" flags must
    // fail for the conflict and not for empty input.
    options.stdinText = "pw\n";
    ProcessResult r = RunTarnwick(ArgsWithoutPasswords(server.BaseUrl(), c.flags), options);
    EXPECT_EQ(r.status, 1) << c.err;
    // Not even the "All options provided" line may appear, so the refusal has to come before that
    // point. The expected error is streamed to tell which case failed.
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_THAT(server.Requests(), IsEmpty()) << c.err;
    EXPECT_THAT(oracle.Calls(), IsEmpty()) << c.err;
  }
}

TEST(RestoreSources, WithoutAnySourceTheRequiredFlagErrorIsUnchanged) {
  ProcessOptions options;
  // No server or fake client is needed, because the run must end while the flags are checked. Both
  // variables are removed, or an inherited one would shorten the list of missing flags.
  options.env = {{"TARNWICK_DUNMOOR_PASSWORD", std::nullopt}, {"TARNWICK_ORACLE_PASSWORD", std::nullopt}};
  ProcessResult r = RunTarnwick(ArgsWithoutPasswords("https://d.example"), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::StartsWith("Error: required flag(s) \"dunmoor-password\", \"oracle-password\" not "
                                           "set\nUsage:\n"));
  // The variable alone is a source.
  options.env["TARNWICK_ORACLE_PASSWORD"] = "o";
  // With the Oracle variable set, the message must name the Dunmoor flag alone.
  r = RunTarnwick(ArgsWithoutPasswords("https://d.example"), options);
  EXPECT_THAT(r.err, ::testing::StartsWith("Error: required flag(s) \"dunmoor-password\" not set\n"));
}

// A child whose standard streams are a pseudo-terminal the test holds.
class TerminalProcess {
 public:
  // extraEntries go after the environment as they stand, a name given
  // twice included.
  TerminalProcess(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env,
                  const std::vector<std::string>& extraEntries = {}) {
    std::vector<std::string> argv{TARNWICK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = MergedEnvironment(env);
    envp.insert(envp.end(), extraEntries.begin(), extraEntries.end());
    // These pointers lead into the strings of argv and envp, so neither vector may change from
    // here on. All of it is built before the fork, leaving the child nothing to do but execve.
    std::vector<char*> argvPtrs, envpPtrs;
    for (std::string& a : argv) argvPtrs.push_back(a.data());
    for (std::string& e : envp) envpPtrs.push_back(e.data());
    argvPtrs.push_back(nullptr);
    envpPtrs.push_back(nullptr);
    // forkpty makes the new terminal the child's standard input, output and error and also its
    // controlling terminal. Without the latter, a typed Ctrl-C would raise no signal.
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::execve(argvPtrs[0], argvPtrs.data(), envpPtrs.data());
      ::_exit(127);
    }
  }
  ~TerminalProcess() {
    // Reached with a live child when a failed ASSERT leaves the test early. After Finish the child
    // has been reaped and its process id may belong to another process, so it must not be
    // signalled.
    if (pid_ > 0 && !finished_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  // A copy would close the same descriptor and kill the same child a second time.
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Reads until the terminal shows the text; false after a minute or at the
  // child's end, which only guards the suite against a hang.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (shown_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(1000)) return false;
    }
    // Moves past the match, so the next call finds later text only. If the terminal starts with
    // "Dunmoor password: ", seen_ becomes 18 and that prompt can't match twice.
    seen_ = shown_.find(text, seen_) + text.size();
    return true;
  }
  // A failed ASSERT returns from Type alone; the calling test goes on.
  void Type(const std::string& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size())); }
  // Everything the terminal showed, and the exit status.
  int Finish() {
    // Drains the terminal before waiting, since a child with much output could block on a full
    // terminal buffer and never exit.
    while (ReadSome(60000)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    finished_ = true;
    // A death by signal is reported as a shell does it: SIGINT, number 2, gives 130.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& Shown() const { return shown_; }
  // Asked through the master side, which on Linux reports the settings the child's side has. Also
  // false when they can't be read.
  bool Echoes() const {
    termios settings{};
    return ::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  }

 private:
  // True means that new bytes were added to shown_. A timeout, an error and the end of the child's
  // output all give false.
  bool ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the child's side has closed
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool finished_ = false;
  std::string shown_;
  // Offset in shown_ just behind the last text WaitFor matched.
  std::size_t seen_ = 0;
};

TEST(RestoreSources, ThePromptAsksForEachPasswordWithoutEcho) {
  FakeOracle oracle(kEmptySchema);
  LocalHttpServer server(Dunmoor);
  TerminalProcess run(ArgsWithoutPasswords(server.BaseUrl()), BaseEnvironment(oracle));
  ASSERT_TRUE(run.WaitFor("Dunmoor password: ")) << run.Shown();
  // The newline completes the line, which the terminal holds back from the reader until then.
  run.Type("typed-d\n");
  ASSERT_TRUE(run.WaitFor("Oracle password: ")) << run.Shown();
  run.Type("typed-o\n");

  EXPECT_EQ(run.Finish(), 0) << run.Shown();
  EXPECT_THAT(run.Shown(), HasSubstr("Stopping here. No Agents to restore."));
  // An echoing terminal would send the typed characters back to the master, where they would land
  // in Shown. The shared prefix covers both passwords.
  EXPECT_THAT(run.Shown(), Not(HasSubstr("typed-")));
  EXPECT_THAT(LoginBodies(server), ElementsAre(LoginBody("typed-d")));
  EXPECT_THAT(oracle.Calls("logon"), ElementsAre(Logon("typed-o")));
}

TEST(RestoreSources, StandardInputAtATerminalIsReadWithoutEcho) {
  FakeOracle oracle(kEmptySchema);
  LocalHttpServer server(Dunmoor);
  // A "-" at a terminal must bring up the same prompt as a missing source. The Oracle password
  // comes by flag, so there is one prompt to answer.
  TerminalProcess run(
      ArgsWithoutPasswords(server.BaseUrl(), {"--dunmoor-password-file", "-", "--oracle-password", "o"}),
      BaseEnvironment(oracle));
  ASSERT_TRUE(run.WaitFor("Dunmoor password: ")) << run.Shown();
  run.Type("typed-d\n");

  EXPECT_EQ(run.Finish(), 0) << run.Shown();
  EXPECT_THAT(run.Shown(), Not(HasSubstr("typed-d")));
  EXPECT_THAT(LoginBodies(server), ElementsAre(LoginBody("typed-d")));
}

TEST(RestoreSources, CtrlCAtThePromptGivesTheTerminalItsEchoBack) {
  TerminalProcess run(ArgsWithoutPasswords("https://d.example"),
                      {{"TARNWICK_DUNMOOR_PASSWORD", std::nullopt}, {"TARNWICK_ORACLE_PASSWORD", std::nullopt}});
  ASSERT_TRUE(run.WaitFor("Dunmoor password: ")) << run.Shown();
  // Checked as soon as the prompt shows, so the program has to turn echo off before it prints the
  // prompt.
  EXPECT_FALSE(run.Echoes());
  // The byte Ctrl-C sends. The terminal itself turns it into SIGINT for the foreground process,
  // provided the prompt leaves signal keys enabled while echo is off.
  run.Type("\x03");

  EXPECT_EQ(run.Finish(), 128 + SIGINT) << run.Shown();
  // Works after the child's end because the master is still open and the terminal keeps its last
  // settings.
  EXPECT_TRUE(run.Echoes());
}

// The variable is gone from what other processes of the user can read of
// the running program, and the command line never held it.
TEST(RestoreSources, NeitherTheProcessListNorTheEnvironmentShowsAPassword) {
  FakeOracle oracle(kEmptySchema);
  LocalHttpServer server(Dunmoor);
  auto env = BaseEnvironment(oracle);
  env["TARNWICK_DUNMOOR_PASSWORD"] = "env-secret-d";
  env["TARNWICK_TEST_MARKER"] = "present";
  // The Oracle password's prompt holds the run after the variables were read.
  TerminalProcess run(ArgsWithoutPasswords(server.BaseUrl()), env, {"TARNWICK_DUNMOOR_PASSWORD=env-secret-twice"});
  ASSERT_TRUE(run.WaitFor("Oracle password: ")) << run.Shown();

  // Both files are read while the prompt holds the process; once the password is typed it may end
  // and take them with it.
  const std::string environ = ProcFile(run.Pid(), "environ");
  const std::string cmdline = ProcFile(run.Pid(), "cmdline");
  run.Type("typed-o\n");

  EXPECT_THAT(environ, HasSubstr("TARNWICK_TEST_MARKER=present"));  // the block was read
  EXPECT_THAT(environ, Not(HasSubstr("env-secret")));
  // Shows that the command line was really read, so the check after it can't pass on an empty
  // string.
  EXPECT_THAT(cmdline, HasSubstr("--dunmoor-username"));
  EXPECT_THAT(cmdline, Not(HasSubstr("env-secret")));
  EXPECT_EQ(run.Finish(), 0) << run.Shown();
  // Of the two entries the first one counts.
  EXPECT_THAT(LoginBodies(server), ElementsAre(LoginBody("env-secret-d")));
}

TEST(RestoreSources, APrivateCaIsTrustedThroughCacertAndTheServerSeesTheVersion) {
  if (!LocalHttpServer::HttpsAvailable()) GTEST_SKIP() << "no HTTPS test server here";
  TempDir dir;
  FakeOracle oracle(kEmptySchema);
  LocalHttpServer server(Dunmoor, LocalHttpServer::Scheme::Https);
  const std::string ca = (dir / "ca.pem").string();
  WriteFile(ca, server.CertificatePem());
  ProcessOptions options;
  options.env = BaseEnvironment(oracle);

  ProcessResult r = RunTarnwick(
      ArgsWithoutPasswords(server.BaseUrl(), {"--dunmoor-password", "d", "--oracle-password", "o", "--cacert", ca}),
      options);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<RecordedRequest> requests = server.Requests();
  // The login and the application list. Both must carry the version, not just the first.
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& request : requests)
    EXPECT_EQ(request.Header("User-Agent"), std::string("tarnwick/") + TARNWICK_EXPECTED_VERSION);
  // Without it, the same certificate is refused.
  r = RunTarnwick(ArgsWithoutPasswords(server.BaseUrl(), {"--dunmoor-password", "d", "--oracle-password", "o"}),
                  options);
  EXPECT_EQ(r.status, 1);
  // Stops before the reason, whose wording depends on the TLS library.
  EXPECT_THAT(r.err, HasSubstr("✖ Error connecting to Dunmoor: POST \"" + server.BaseUrl() + "/api/auth/login\": "));
}

// The local server stands in as the proxy that reaches a host by name.
TEST(RestoreSources, PlainHttpToAnotherHostIsWarnedOfBeforeTheLogin) {
  // Refusing everything with 401 ends the run at the login, so no fake Oracle client is needed.
  LocalHttpServer proxy([](const RecordedRequest&) { return Reply::With(401); });
  ProcessOptions options;
  // Both spellings of no_proxy are removed, as an inherited exception could send the request past
  // the local server.
  options.env = {{"http_proxy", proxy.BaseUrl()},
                 {"no_proxy", std::nullopt},
                 {"NO_PROXY", std::nullopt},
                 {"TARNWICK_DUNMOOR_PASSWORD", std::nullopt}};

  ProcessResult r = RunTarnwick(
      ArgsWithoutPasswords("http://dunmoor.example", {"--dunmoor-password", "d", "--oracle-password", "o"}), options);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "✓ All options provided.\n");
  EXPECT_EQ(r.err,
            "Warning: --dunmoor-url is plain http://, so the Dunmoor password will be sent unencrypted.\n"
            "✖ Error connecting to Dunmoor: failed to get bearer token, status code: 401\n");
  std::vector<RecordedRequest> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // A client sends the full URL as the target only to a proxy, so this also shows which way the
  // request went.
  EXPECT_EQ(requests[0].target, "http://dunmoor.example/api/auth/login");
}

}  // namespace
}  // namespace tarnwick::testing
