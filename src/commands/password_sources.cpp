#include "commands/password_sources.h"

#include <cstdio>

#include "cli/messages.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/secret_input.h"

namespace tarnwick::commands {
namespace {

// Longer than any password; a file that is not one (a key, a log) is
// refused rather than read whole.
constexpr std::size_t kMaxPasswordFile = 64 * 1024;

// The first line of what a source gave, without its line end (LF or CRLF).
// The bytes after it are wiped.
Result<std::string> FirstLine(std::string&& bytes, std::string_view from) {
  const std::size_t end = bytes.find('\n');
  if (end == std::string::npos && bytes.size() >= kMaxPasswordFile) {
    Wipe(bytes);
    return Fail(std::string(from) + ": no line end in the first " + std::to_string(kMaxPasswordFile) +
                " bytes; the first line must hold the password");
  }
  if (bytes.empty()) return Fail(std::string(from) + ": empty; its first line must hold the password");
  std::string line = bytes.substr(0, end);
  if (line.ends_with('\r')) line.pop_back();
  Wipe(bytes);
  return line;
}

// Standard input up to its first line end, read through the console.
Result<std::string> ReadStandardInput(Console& console) {
  std::string bytes;
  for (;;) {
    Result<int> c = console.ReadChar();
    if (!c) {
      Wipe(bytes);
      return std::unexpected(c.error());
    }
    if (*c == Console::kInterrupted) {
      Wipe(bytes);
      return Fail("interrupted");
    }
    if (*c == Console::kEndOfInput) break;
    bytes.push_back(static_cast<char>(*c));
    if (*c == '\n' || bytes.size() >= kMaxPasswordFile) break;
  }
  return bytes;
}

// The prompt on standard error, the answer unseen; the line end that echo
// would have shown follows it.
Result<std::string> Ask(const PasswordSource& source, Console& console, const PasswordReaders& readers) {
  bool asked = false;
  Result<std::optional<std::string>> typed = readers.readHiddenLine([&] {
    console.Err(source.prompt);
    asked = true;
  });
  if (asked) console.Err("\n");
  if (!typed) return std::unexpected(typed.error());
  if (!*typed) return Fail("no password was typed for --" + std::string(source.flag) + ": input ended");
  return std::move(**typed);
}

Result<std::string> ReadFileSource(const PasswordSource& source, Console& console, const PasswordReaders& readers) {
  const std::string& path = *source.given.file;
  // A terminal is typed at: the password is not shown, as at the prompt.
  if (path == "-" && readers.inputIsTerminal()) return Ask(source, console, readers);
  const std::string from = "--" + std::string(source.flag) + "-file " + (path == "-" ? "-" : Quote(path));
  Result<std::string> bytes = path == "-" ? ReadStandardInput(console) : readers.readFile(path, kMaxPasswordFile);
  if (!bytes) return Fail(from + ": " + bytes.error().message);
  return FirstLine(std::move(*bytes), from);
}

// Takes the password from the first source that has one.
Result<void> Resolve(PasswordSource& source, std::optional<std::string>& fromEnvironment, Console& console,
                     const PasswordReaders& readers) {
  Result<std::string> password;
  if (source.given.value) {
    password = *source.given.value;
    Wipe(*source.given.value);
  } else if (source.given.file) {
    password = ReadFileSource(source, console, readers);
  } else if (fromEnvironment) {
    password = *fromEnvironment;
  } else if (readers.inputIsTerminal()) {
    password = Ask(source, console, readers);
  } else {
    password = Fail(cli::messages::RequiredFlagsNotSet({std::string(source.flag)}));
  }
  if (fromEnvironment) Wipe(*fromEnvironment);
  if (!password) return std::unexpected(password.error());
  Wipe(source.into);
  source.into = *password;
  Wipe(*password);
  return {};
}

Result<void> CheckOneSourceEach(const PasswordSource& dunmoor, const PasswordSource& oracle) {
  for (const PasswordSource* source : {&dunmoor, &oracle}) {
    if (source->given.value && source->given.file)
      return Fail("--" + std::string(source->flag) + " and --" + std::string(source->flag) +
                  "-file both give the password; give only one of them");
  }
  if (dunmoor.given.file == "-" && oracle.given.file == "-")
    return Fail("--" + std::string(dunmoor.flag) + "-file and --" + std::string(oracle.flag) +
                "-file cannot both read standard input ('-'); give a file for one of them");
  return {};
}

}  // namespace

PasswordReaders SystemPasswordReaders() {
  return {
      .takeEnvironment = TakeEnvironment,
      .inputIsTerminal = StandardInputIsTerminal,
      .readHiddenLine = ReadLineWithoutEcho,
      .readFile = [](const std::string& path, std::size_t cap) -> Result<std::string> {
        Result<File> file = File::OpenRead(path);
        if (!file) return std::unexpected(file.error());
        Result<std::optional<std::uint32_t>> exposed = ReadableByOthers(*file);
        if (!exposed) return std::unexpected(exposed.error());
        // As ssh refuses a private key that others may read: the password
        // may already have been read, and it is for the owner to fix.
        if (*exposed) {
          char mode[8];
          std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(**exposed));
          return Fail("others than its owner may read it (mode " + std::string(mode) + "); run chmod 600 " +
                      Quote(path) + " first");
        }
        std::string bytes(cap, '\0');
        std::size_t filled = 0;
        while (filled < cap) {
          Result<std::size_t> n = file->Read(bytes.data() + filled, cap - filled);
          if (!n) {
            Wipe(bytes);
            return std::unexpected(n.error());
          }
          if (*n == 0) break;
          // Only the first line is wanted.
          const bool lineEnded = std::string_view(bytes.data() + filled, *n).find('\n') != std::string_view::npos;
          filled += *n;
          if (lineEnded) break;
        }
        std::string taken = bytes.substr(0, filled);
        Wipe(bytes);
        return taken;
      },
  };
}

bool PasswordGivenElsewhere(std::string_view variable, const PasswordFlags& given) {
  return given.file || EnvironmentHas(std::string(variable)) || StandardInputIsTerminal();
}

Result<void> ResolvePasswords(PasswordSource dunmoor, PasswordSource oracle, Console& console,
                              const PasswordReaders& readers) {
  if (auto checked = CheckOneSourceEach(dunmoor, oracle); !checked) return checked;
  // Taken before anything else is read, so that a refusal below leaves no
  // password in the environment either.
  std::optional<std::string> dunmoorVariable = readers.takeEnvironment(std::string(dunmoor.variable));
  std::optional<std::string> oracleVariable = readers.takeEnvironment(std::string(oracle.variable));
  Result<void> resolved = Resolve(dunmoor, dunmoorVariable, console, readers);
  if (resolved) resolved = Resolve(oracle, oracleVariable, console, readers);
  if (dunmoorVariable) Wipe(*dunmoorVariable);
  if (oracleVariable) Wipe(*oracleVariable);
  if (oracle.given.value) Wipe(*oracle.given.value);
  return resolved;
}

}  // namespace tarnwick::commands
