#pragma once
// The unpack that every theme command starts with: the distribution, the
// Dunmoor jar found in it and the frontend jar found in that, each unpacked
// with its entries recorded.

#include <expected>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/error.h"

namespace tarnwick::commands {

// The three levels, unpacked.
struct UnpackedDistribution {
  std::string distributionDir;
  archive::Extraction distribution;  // what the repack of distributionDir needs
  std::string dunmoorJar;            // inside distributionDir
  std::string dunmoorDir;
  std::string frontendJar;  // inside dunmoorDir
  std::string frontendDir;
  archive::MetadataMap frontend;  // the frontend files as the jar holds them
};

// Which step failed, each with its own failure line.
enum class UnpackStep { CreateDir, Unzip, FindDunmoorJar, FindFrontendJar };
struct UnpackFailure {
  UnpackStep step;
  Error error;
};

// The run's whole failure text for it.
std::string UnpackFailureText(const UnpackFailure& failure);

// Each level into a fresh temporary directory of its own, each noted in made
// as soon as it exists, so that a failure half way still names it.
std::expected<UnpackedDistribution, UnpackFailure> UnpackDistribution(const std::string& archivePath,
                                                                      std::vector<std::string>& made);

// Each level into a folder of workDir of its own: distribution, dunmoor and
// frontend.
std::expected<UnpackedDistribution, UnpackFailure> UnpackDistributionInto(const std::string& archivePath,
                                                                          const std::string& workDir);

}  // namespace tarnwick::commands
