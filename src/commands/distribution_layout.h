#pragma once
// Where the parts of a Dunmoor Dedicated distribution sit, shared by every
// theme command: the check that the archive is there, and the searches for
// the server jar and the frontend jar in what was unpacked.

#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::commands {

// The working directories are named for the product they unpack.
inline constexpr std::string_view kTempDirPrefix = "dunmoor-dedicated";

// Fails with "stat('<path>'): <system text>" when nothing is at the path
// (links followed; a directory passes and fails later, when it is read).
Result<void> CheckArchiveExists(const std::string& archivePath);

// "dunmoor.jar" in the first top-level "*-dunmoor-*" folder of an unpacked
// distribution. The error is the run's whole failure text.
Result<std::string> FindDunmoorJar(const std::string& distributionDir);

// The first "dunmoor-frontend-*.jar" in "BOOT-INF/lib" of an unpacked
// dunmoor.jar. The error is the run's whole failure text.
Result<std::string> FindFrontendJar(const std::string& dunmoorDir);

}  // namespace tarnwick::commands
