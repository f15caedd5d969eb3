#pragma once
// Running the JDK jar tool on the program's console. Nothing here prints;
// failures come back as values for the run to report.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/console.h"

namespace tarnwick::jar {

// The text under which the jar tool is started: JAVA_HOME + "/bin/jar" (plus
// the platform's executable suffix) when JAVA_HOME is non-empty, taken
// verbatim and never checked, else the bare tool name for a PATH search.
std::string findJarCommand();
// The same from a given JAVA_HOME value and suffix.
std::string JarCommandFor(const std::optional<std::string>& javaHome, std::string_view suffix);

// Runs the jar tool with the arguments and waits for it. Each line of its
// output reaches the console escaped like any outside text (Shown), on the
// stream it was written to; a non-zero exit or a signal is a failure.
Result<void> runJar(const std::vector<std::string>& args, Console& console);

// "uvf" jar -C dir entry: puts the entry of dir into the jar, compressed.
Result<void> updateJarWithContentsOfDir(const std::string& jarFile, const std::string& dir, const std::string& entry,
                                        Console& console);
// "uv0f" jar -C dir entry: the same with the new entries stored uncompressed.
Result<void> updateJarWithContentsOfDirWithStoreOnlyOption(const std::string& jarFile, const std::string& dir,
                                                           const std::string& entry, Console& console);

// Whether the jar tool can be started: found along PATH, or present at
// JAVA_HOME's bin. The failure names both variables and what to install.
Result<void> CheckJarTool();

// "exit status " and the status: decimal below 65536, else "0x" and hex, the
// form Windows status codes are known by.
std::string ExitStatusText(std::uint32_t status);

}  // namespace tarnwick::jar
