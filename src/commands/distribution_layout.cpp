#include "commands/distribution_layout.h"

#include <filesystem>

#include "archive/names/name_pattern.h"
#include "commands/theme_tree.h"
#include "core/text.h"
#include "core/u8path.h"
#include "platform/fs.h"

namespace tarnwick::commands {
namespace {

// The first match of the pattern under base. The failure text ends with the
// search's error, or with "<nil>" when the search went fine and simply
// matched nothing.
Result<std::string> FindFirst(const std::string& base, std::string_view pattern, std::string_view notFound) {
  auto found = archive::FindByPattern(U8Path(base), pattern);
  if (!found) return Fail(std::string(notFound) + found.error().message);
  if (found->empty()) return Fail(std::string(notFound) + "<nil>");
  return Utf8(found->front());
}

}  // namespace

Result<void> CheckArchiveExists(const std::string& archivePath) {
  auto kind = StatNamedPath(archivePath, true);
  if (!kind) return std::unexpected(kind.error());
  return {};
}

Result<std::string> FindDunmoorJar(const std::string& distributionDir) {
  return FindFirst(distributionDir, "*-dunmoor-*/dunmoor.jar",
                   "A file dunmoor.jar was not found in the zip file. Is this a correct Dunmoor Dedicated .zip file? ");
}

Result<std::string> FindFrontendJar(const std::string& dunmoorDir) {
  return FindFirst(dunmoorDir, "BOOT-INF/lib/dunmoor-frontend-*.jar",
                   "A file dunmoor-frontend-*.jar was not found in the zip file. Is this a correct Dunmoor? ");
}

}  // namespace tarnwick::commands
