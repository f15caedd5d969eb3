#include "jar/jar.h"

#include <cstdio>

#include "core/text.h"
#include "platform/exec_search.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "platform/spawn.h"

namespace tarnwick::jar {

std::string JarCommandFor(const std::optional<std::string>& javaHome, std::string_view suffix) {
  // No cleaning: a trailing separator just gives a doubled one, which names
  // the same file.
  if (javaHome && !javaHome->empty()) return *javaHome + "/bin/jar" + std::string(suffix);
  return "jar" + std::string(suffix);
}

std::string findJarCommand() { return JarCommandFor(GetEnvironment("JAVA_HOME"), ExecutableSuffix()); }

std::string ExitStatusText(std::uint32_t status) {
  if (status < 65536) return "exit status " + std::to_string(status);
  // The longest text is "0x", eight digits and the terminator, 11 bytes.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", status);
  return std::string("exit status ") + hex;
}

namespace {

// The path the jar tool is started from.
Result<std::string> JarProgram(const std::string& command) {
  const PathFlavor flavor = HostPathFlavor();
  std::string program = command;
  // A command with a separator, such as /opt/jdk/bin/jar, skips the search, so a wrong JAVA_HOME
  // is not made up for by a jar on PATH.
  if (!HasPathSeparator(command, flavor)) {
    ExecSearchHost host;
    host.flavor = flavor;
    host.path = GetEnvironment("PATH").value_or("");
    // Only the variable's presence counts, not its value.
    host.noDefaultCurrentDirectory = GetEnvironment("NoDefaultCurrentDirectoryInExePath").has_value();
    host.isExecutable = IsExecutableFile;
    host.sameFile = SameFile;
    auto found = LookPath(command, host);
    if (!found) return std::unexpected(found.error());
    program = *found;
  }
  return program;
}

// A tab as the terminal would show it, spaces up to the next multiple of 8
// columns (Java indents each frame of a stack trace with one), each character
// taken as one column. Shown would print it as a visible escape instead.
std::string TabsAsSpaces(std::string_view line) {
  constexpr std::size_t kTabStop = 8;
  std::string out;
  out.reserve(line.size());
  std::size_t column = 0;
  for (char c : line) {
    if (c == '\t') {
      const std::size_t spaces = kTabStop - column % kTabStop;
      out.append(spaces, ' ');
      column += spaces;
      continue;
    }
    out.push_back(c);
    // UTF-8 continuation bytes add no column.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  }
  return out;
}

}  // namespace

Result<void> CheckJarTool() {
  std::string command = findJarCommand();
  auto program = JarProgram(command);
  // A path built from JAVA_HOME comes back from JarProgram unchecked, hence the second test.
  if (program && IsExecutableFile(*program)) return {};
  std::string why = program ? "'" + Shown(*program) + "' is not an executable file" : program.error().message;
  return Fail(why +
              " (the jar tool is taken from JAVA_HOME's bin directory when JAVA_HOME is set, else searched along PATH; "
              "install a JDK, on Debian default-jdk-headless)");
}

Result<void> runJar(const std::vector<std::string>& args, Console& console) {
  // Chosen afresh each time, so a changed environment is seen.
  std::string command = findJarCommand();
  auto program = JarProgram(command);
  if (!program) return std::unexpected(program.error());

  std::vector<std::string> argv{command};
  argv.insert(argv.end(), args.begin(), args.end());
  // Entry names in the tool's listing are outside text: a name could hold
  // terminal controls or a line feed that forges a line of ours.
  auto exit = RunChild(*program, argv, [&console](ChildStream stream, std::string_view line) {
    const SafeText shown = SafeText::Shown(TabsAsSpaces(line)) + "\n";
    if (stream == ChildStream::Out)
      console.Out(shown);
    else
      console.Err(shown);
  });
  if (!exit) return std::unexpected(exit.error());
  if (exit->signal != 0)
    return Fail("terminated by signal " + std::to_string(exit->signal) + " (" + exit->signalName + ")");
  if (exit->status != 0) return Fail(ExitStatusText(exit->status));
  return {};
}

Result<void> updateJarWithContentsOfDir(const std::string& jarFile, const std::string& dir, const std::string& entry,
                                        Console& console) {
  return runJar({"uvf", jarFile, "-C", dir, entry}, console);
}

Result<void> updateJarWithContentsOfDirWithStoreOnlyOption(const std::string& jarFile, const std::string& dir,
                                                           const std::string& entry, Console& console) {
  return runJar({"uv0f", jarFile, "-C", dir, entry}, console);
}

}  // namespace tarnwick::jar
