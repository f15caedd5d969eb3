#include "commands/distribution_unpack.h"

#include <functional>
#include <string_view>

#include "commands/distribution_layout.h"
#include "platform/file_tree.h"
#include "platform/fs.h"

namespace tarnwick::commands {
namespace {

// Where a level is unpacked, by its name; made before the unpack.
using PlaceLevel = std::function<Result<std::string>(std::string_view level)>;

std::expected<UnpackedDistribution, UnpackFailure> Unpack(const std::string& archivePath, const PlaceLevel& place) {
  auto fail = [](UnpackStep step, Error error) { return std::unexpected(UnpackFailure{step, std::move(error)}); };
  UnpackedDistribution out;
  auto unzip = [&](const std::string& archive, std::string_view level, std::string& dir,
                   archive::Extraction* extraction) -> std::expected<void, UnpackFailure> {
    auto placed = place(level);
    if (!placed) return fail(UnpackStep::CreateDir, placed.error());
    dir = *placed;
    auto unzipped = archive::UnzipWithMetadata(archive, dir);
    if (!unzipped) return fail(UnpackStep::Unzip, unzipped.error());
    if (extraction) *extraction = std::move(*unzipped);
    return {};
  };

  if (auto done = unzip(archivePath, "distribution", out.distributionDir, &out.distribution); !done)
    return std::unexpected(done.error());
  auto dunmoorJar = FindDunmoorJar(out.distributionDir);
  if (!dunmoorJar) return fail(UnpackStep::FindDunmoorJar, dunmoorJar.error());
  out.dunmoorJar = *dunmoorJar;

  // The Dunmoor jar's own records serve nothing: it is rewritten by the jar
  // tool, not repacked.
  if (auto done = unzip(out.dunmoorJar, "dunmoor", out.dunmoorDir, nullptr); !done)
    return std::unexpected(done.error());
  auto frontendJar = FindFrontendJar(out.dunmoorDir);
  if (!frontendJar) return fail(UnpackStep::FindFrontendJar, frontendJar.error());
  out.frontendJar = *frontendJar;

  archive::Extraction frontend;
  if (auto done = unzip(out.frontendJar, "frontend", out.frontendDir, &frontend); !done)
    return std::unexpected(done.error());
  out.frontend = std::move(frontend.Entries);
  return out;
}

}  // namespace

std::string UnpackFailureText(const UnpackFailure& failure) {
  switch (failure.step) {
    case UnpackStep::CreateDir:
      return "Error creating temp directory: " + failure.error.message;
    case UnpackStep::Unzip:
      return "Error unzipping zip file: " + failure.error.message;
    case UnpackStep::FindDunmoorJar:
    case UnpackStep::FindFrontendJar:
      break;
  }
  // The searches' texts are whole lines already.
  return failure.error.message;
}

std::expected<UnpackedDistribution, UnpackFailure> UnpackDistribution(const std::string& archivePath,
                                                                      std::vector<std::string>& made) {
  return Unpack(archivePath, [&made](std::string_view) -> Result<std::string> {
    auto dir = CreateTempDir(kTempDirPrefix);
    if (dir) made.push_back(*dir);
    return dir;
  });
}

std::expected<UnpackedDistribution, UnpackFailure> UnpackDistributionInto(const std::string& archivePath,
                                                                          const std::string& workDir) {
  return Unpack(archivePath,
                [&workDir](std::string_view level) -> Result<std::string> { return JoinPath(workDir, level); });
}

}  // namespace tarnwick::commands
