/*
 * Builds the version line and user agent from Version(), adding the commit to the line when known.
 */
#include "core/version.h"

namespace tarnwick {

std::string VersionLine() {
  std::string line = "tarnwick version " + std::string(Version());
  if (!BuildCommit().empty()) line += " (commit " + std::string(BuildCommit()) + ")";
  return line;
}

std::string UserAgent() { return "tarnwick/" + std::string(Version()); }

}  // namespace tarnwick
