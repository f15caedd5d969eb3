#include "jar/jar.h"

#include "core/u8path.h"

#include <cstdio>
#include <filesystem>

#include "platform/exec_search.h"
#include "platform/host.h"
#include "platform/spawn.h"

namespace tarnwick::jar {

std::string jarCommandFor(const std::optional<std::string>& javaHome, std::string_view suffix) {
  // No cleaning: a trailing separator just gives a doubled one, which names
  // the same file.
  if (javaHome && !javaHome->empty()) return *javaHome + "/bin/jar" + std::string(suffix);
  return "jar" + std::string(suffix);
}

std::string findJarCommand() { return jarCommandFor(GetEnvironment("JAVA_HOME"), ExecutableSuffix()); }

std::string ExitStatusText(std::uint32_t status) {
  if (status < 65536) return "exit status " + std::to_string(status);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", status);
  return std::string("exit status ") + hex;
}

Result<void> runJar(const std::vector<std::string>& args) {
  // Chosen afresh each time, so a changed environment is seen.
  std::string command = findJarCommand();
  std::string program = command;
  const PathFlavor flavor = HostPathFlavor();
  if (!HasPathSeparator(command, flavor)) {
    ExecSearchHost host;
    host.flavor = flavor;
    host.path = GetEnvironment("PATH").value_or("");
    host.noDefaultCurrentDirectory = GetEnvironment("NoDefaultCurrentDirectoryInExePath").has_value();
    host.isExecutable = IsExecutableFile;
    host.sameFile = [](const std::string& a, const std::string& b) {
      std::error_code ec;
      return std::filesystem::equivalent(U8Path(a), U8Path(b), ec);
    };
    auto found = LookPath(command, host);
    if (!found) return std::unexpected(found.error());
    program = *found;
  }

  std::vector<std::string> argv{command};
  argv.insert(argv.end(), args.begin(), args.end());
  auto exit = RunChild(program, argv);
  if (!exit) return std::unexpected(exit.error());
  if (exit->signal != 0)
    return Fail("terminated by signal " + std::to_string(exit->signal) + " (" + exit->signalName + ")");
  if (exit->status != 0) return Fail(ExitStatusText(exit->status));
  return {};
}

Result<void> UpdateJarWithContentsOfDir(const std::string& jarFile, const std::string& dir, const std::string& entry) {
  return runJar({"uvf", jarFile, "-C", dir, entry});
}

Result<void> UpdateJarWithContentsOfDirWithStoreOnlyOption(const std::string& jarFile, const std::string& dir,
                                                           const std::string& entry) {
  return runJar({"uv0f", jarFile, "-C", dir, entry});
}

}  // namespace tarnwick::jar
