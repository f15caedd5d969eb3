#include "commands/theme_release.h"

#include "commands/distribution_layout.h"
#include "commands/distribution_unpack.h"
#include "commands/theme_tree.h"
#include "core/u8path.h"
#include "platform/fs.h"

namespace tarnwick::commands {

std::string FileNameOf(const std::string& path) { return Utf8(U8Path(path).filename()); }

std::expected<ReleaseFrontend, std::string> ReadReleaseFrontend(const std::string& archivePath, Console& console) {
  if (auto exists = CheckArchiveExists(archivePath); !exists)
    return std::unexpected("Can't find specified Dunmoor .jar file: " + exists.error().message);
  auto workDir = CreateTempDir(kTempDirPrefix);
  if (!workDir) return std::unexpected("Error creating temp directory: " + workDir.error().message);
  std::expected<ReleaseFrontend, std::string> result;
  if (auto unpacked = UnpackDistributionInto(archivePath, *workDir); !unpacked) {
    result = std::unexpected(UnpackFailureText(unpacked.error()));
  } else if (auto files = DigestThemeFolders(unpacked->frontendDir); !files) {
    result = std::unexpected("Error reading the Dunmoor frontend files: " + files.error().message);
  } else {
    result = ReleaseFrontend{FileNameOf(archivePath), FileNameOf(unpacked->frontendJar), std::move(*files)};
  }
  RemoveReporting({&*workDir, 1}, "working directory", console);
  return result;
}

}  // namespace tarnwick::commands
