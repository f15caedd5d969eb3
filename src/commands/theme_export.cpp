#include "commands/theme_export.h"

#include <optional>

#include "archive/archive.h"
#include "commands/distribution_layout.h"
#include "core/file_mode.h"
#include "core/text.h"
#include "core/u8path.h"
#include "platform/file_time.h"
#include "platform/file_tree.h"

namespace tarnwick::commands {
namespace {

std::string Quoted(const std::string& path) { return "'" + Shown(path) + "'"; }

// The export goes into a directory of its own: a missing one, or an empty one.
Result<void> CheckTarget(const std::string& toDir) {
  // An empty value would name the current directory to the system calls.
  if (toDir.empty()) return Fail("no directory given");
  auto kind = StatFollowing(toDir);
  if (!kind) return Fail("stat(" + Quoted(toDir) + "): " + kind.error().message);
  if (*kind == PathKind::Missing) return {};
  if (*kind != PathKind::Directory) return Fail(Quoted(toDir) + " is not a directory");
  auto names = ListDirectory(toDir);
  if (!names) return std::unexpected(names.error());
  if (!names->empty()) return Fail(Quoted(toDir) + " is not empty");
  return {};
}

// The steps between the checks and the clean-up: unpack the distribution, its
// server jar and its frontend jar into the work directory, then copy.
class Export {
 public:
  Export(const std::string& archivePath, const std::string& toDir, const std::string& workDir, Console& console)
      : archivePath_(archivePath), toDir_(toDir), workDir_(workDir), console_(console) {}

  int Run() {
    if (auto unzipped = archive::UnzipWithMetadata(archivePath_, JoinPath(workDir_, "distribution")); !unzipped)
      return fail("Error unzipping zip file: " + unzipped.error().message);
    auto dunmoorJar = FindDunmoorJar(JoinPath(workDir_, "distribution"));
    if (!dunmoorJar) return fail(dunmoorJar.error().message);
    if (auto unzipped = archive::UnzipWithMetadata(*dunmoorJar, JoinPath(workDir_, "dunmoor")); !unzipped)
      return fail("Error unzipping zip file: " + unzipped.error().message);
    auto frontendJar = FindFrontendJar(JoinPath(workDir_, "dunmoor"));
    if (!frontendJar) return fail(frontendJar.error().message);
    const std::string frontendDir = JoinPath(workDir_, "frontend");
    auto metadata = archive::UnzipWithMetadata(*frontendJar, frontendDir);
    if (!metadata) return fail("Error unzipping zip file: " + metadata.error().message);

    auto files = CopyThemeFolders(frontendDir, *metadata);
    if (!files) return fail("Error exporting the theme: " + files.error().message);
    if (*files < 0) return fail("The Dunmoor frontend .jar file holds neither public nor templates");
    console_.Out("✓ Theme exported: " + SafeText::Number(*files) +
                 (*files == 1 ? SafeText(" file.\n") : SafeText(" files.\n")));
    return 0;
  }

 private:
  int fail(const std::string& message) {
    console_.ReportFailure(message);
    return 1;
  }

  // How many files were written, or -1 when the frontend has neither folder.
  Result<int> CopyThemeFolders(const std::string& frontendDir, const archive::MetadataMap& metadata) {
    int files = 0;
    bool anyFolder = false;
    for (const char* folder : {"public", "templates"}) {
      const std::string from = JoinPath(frontendDir, folder);
      auto top = LinkStat(from);
      if (!top || (top->mode & kModeTypeMask) != kModeDir) continue;
      if (!anyFolder) {
        if (auto made = MakeDirectories(toDir_, 0755); !made) return std::unexpected(made.error());
        anyFolder = true;
      }
      if (auto made = MakeDirectories(JoinPath(toDir_, folder), 0755); !made) return std::unexpected(made.error());
      auto entries = WalkTree(from);
      if (!entries) return std::unexpected(entries.error());
      for (const TreeEntry& entry : *entries) {
        const std::string relative = std::string(folder) + "/" + entry.relative;
        const std::string to = JoinPath(toDir_, relative);
        if ((entry.info.mode & kModeTypeMask) == kModeDir) {
          if (auto made = MakeDirectories(to, 0755); !made) return std::unexpected(made.error());
          continue;
        }
        if (auto copied = CopyFileContents(JoinPath(frontendDir, relative), to, 0644); !copied)
          return std::unexpected(copied.error());
        // Extraction dated the file now; the entry knows when it was made.
        auto record = metadata.find(relative);
        if (record != metadata.end()) {
          if (auto dated = SetModifiedTime(to, record->second.Modified, 0); !dated)
            return std::unexpected(dated.error());
        }
        ++files;
      }
    }
    return anyFolder ? files : -1;
  }

  const std::string& archivePath_;
  const std::string& toDir_;
  const std::string& workDir_;
  Console& console_;
};

}  // namespace

int RunThemeExport(const std::string& archivePath, const std::string& toDir, Console& console) {
  if (auto target = CheckTarget(toDir); !target) {
    console.ReportFailure("Can't export the theme: " + target.error().message);
    return 1;
  }
  console.Out("Unzipping Dunmoor Dedicated .zip file...\n");
  if (auto exists = CheckArchiveExists(archivePath); !exists) {
    console.ReportFailure("Can't find specified Dunmoor .jar file: " + exists.error().message);
    return 1;
  }
  auto workDir = CreateTempDir(kTempDirPrefix);
  if (!workDir) {
    console.ReportFailure("Error creating temp directory: " + workDir.error().message);
    return 1;
  }
  int status = Export(archivePath, toDir, *workDir, console).Run();
  // Nothing in it is for the operator, whatever the outcome.
  if (auto removed = RemoveTree(*workDir); !removed)
    console.Out("The working directory could not be removed: " + SafeText::ShownWhole(removed.error().message) + "\n");
  if (status != 0) return status;
  console.Out("Done.\n");
  console.Out("The theme has been exported to: " + SafeText::ShownWhole(toDir) + "\n");
  return 0;
}

}  // namespace tarnwick::commands
