#include "commands/theme_export.h"

#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/distribution_layout.h"
#include "commands/distribution_unpack.h"
#include "commands/theme_base.h"
#include "commands/theme_release.h"
#include "commands/theme_tree.h"
#include "core/file_mode.h"
#include "core/text.h"
#include "platform/file_tree.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "platform/path_flavor.h"

namespace tarnwick::commands {
namespace {

// How much of the path is its root: "/" on POSIX; on Windows also a drive
// ("C:" or "C:\\"), so that the parent of "C:\\theme" stays "C:\\".
std::size_t RootLength(std::string_view path, PathFlavor flavor) {
  std::size_t root = 0;
  if (flavor == PathFlavor::Windows && path.size() >= 2 && path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(path[0])))
    root = 2;
  if (root < path.size() && IsPathSeparator(path[root], flavor)) ++root;
  return root;
}

// The directory that holds the path's last element, lexically: empty for a
// bare name (the current directory), the root for an element at the root.
std::string ParentOf(std::string_view path) {
  const PathFlavor flavor = HostPathFlavor();
  const std::size_t root = RootLength(path, flavor);
  std::size_t end = path.size();
  while (end > root && IsPathSeparator(path[end - 1], flavor)) --end;
  std::size_t start = end;
  while (start > root && !IsPathSeparator(path[start - 1], flavor)) --start;
  while (start > root && IsPathSeparator(path[start - 1], flavor)) --start;
  return std::string(path.substr(0, start));
}

// The path's last element, trailing separators aside.
std::string_view LastElement(std::string_view path) {
  const PathFlavor flavor = HostPathFlavor();
  std::size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1], flavor)) --end;
  std::size_t start = end;
  while (start > 0 && !IsPathSeparator(path[start - 1], flavor)) --start;
  return path.substr(start, end - start);
}

// A name in the parent directory, which may be empty (the current one) or a
// root.
std::string InDirectory(const std::string& parent, std::string_view name) {
  if (parent.size() > RootLength(parent, HostPathFlavor())) return JoinPath(parent, name);
  return parent + std::string(name);
}

// The export goes into a directory of its own: a missing one, or an empty one.
// It is put together beside it and renamed into place, which a link there or
// "." would not take.
Result<void> CheckTarget(const std::string& toDir) {
  // An empty value would name the current directory to the system calls.
  if (toDir.empty()) return Fail("no directory given");
  if (const std::string_view last = LastElement(toDir); last == "." || last == "..")
    return Fail(QuotedPath(toDir) + " does not name a directory of its own");
  if (auto info = LinkStat(toDir); info && (info->mode & kModeTypeMask) == kModeSymlink)
    return Fail(QuotedPath(toDir) + " is a symbolic link");
  auto kind = StatNamedPath(toDir, false);
  if (!kind) return std::unexpected(kind.error());
  if (*kind == PathKind::Missing) return {};
  if (*kind != PathKind::Directory) return Fail(QuotedPath(toDir) + " is not a directory");
  auto names = ListDirectory(toDir);
  if (!names) return std::unexpected(names.error());
  if (!names->empty()) return Fail(QuotedPath(toDir) + " is not empty");
  return {};
}

// Where the export is put together: a fresh folder beside the target, so the
// finished export takes the target's place in one rename, and a failure
// leaves the target as it was. Parents of the target that had to be made go
// again with it, when nothing else has come into them.
class Staging {
 public:
  static Result<Staging> Make(const std::string& toDir) {
    Staging staging;
    const std::string parent = ParentOf(toDir);
    for (std::string p = parent; p.size() > RootLength(p, HostPathFlavor()); p = ParentOf(p)) {
      auto kind = StatFollowing(p);
      if (!kind || *kind != PathKind::Missing) break;
      staging.madeParents_.push_back(p);
    }
    if (auto made = MakeDirectories(parent, 0755); !made) {
      staging.Discard();
      return std::unexpected(made.error());
    }
    // A short name, so that any target name the file system takes works.
    for (int attempt = 0; attempt < 10000; ++attempt) {
      const std::string candidate = InDirectory(parent, ".theme-export" + std::to_string(RandomUint32()));
      auto made = MakeDirectory(candidate, 0755);
      if (!made) {
        staging.Discard();
        return std::unexpected(made.error());
      }
      if (*made == MkdirOutcome::Created) {
        staging.dir_ = candidate;
        return staging;
      }
    }
    staging.Discard();
    return Fail("mkdir(" + QuotedPath(InDirectory(parent, ".theme-export")) + "...): no free name");
  }

  const std::string& dir() const { return dir_; }

  // Removes the folder and the parents made for it; what cannot be removed
  // is named on the console.
  void Discard(Console* console = nullptr) {
    if (!dir_.empty()) {
      if (console)
        RemoveReporting({&dir_, 1}, "temporary folder", *console);
      else
        static_cast<void>(RemoveTree(dir_));
      dir_.clear();
    }
    for (const std::string& parent : madeParents_) {
      auto names = ListDirectory(parent);
      if (!names || !names->empty()) break;
      if (!RemoveTree(parent)) break;
    }
    madeParents_.clear();
  }

 private:
  std::string dir_;
  std::vector<std::string> madeParents_;  // the deepest first
};

// The steps between the checks and the clean-up: unpack the distribution, its
// server jar and its frontend jar into the work directory, then copy into the
// (existing, empty) output directory. Returns the exit status.
int Export(const std::string& archivePath, const std::string& outDir, const std::string& workDir, Console& console) {
  auto fail = [&console](const std::string& message) {
    console.ReportFailure(message);
    return 1;
  };
  auto unpacked = UnpackDistributionInto(archivePath, workDir);
  if (!unpacked) return fail(UnpackFailureText(unpacked.error()));
  auto files = CopyThemeFolders(unpacked->frontendDir, unpacked->frontend, outDir);
  if (!files) return fail("Error exporting the theme: " + files.error().message);
  if (!*files) return fail("The Dunmoor frontend .jar file holds neither public nor templates");
  // The files as exported are the theme's base: what an apply later tells
  // the operator's changes from the vendor's by.
  auto digests = DigestThemeFolders(outDir);
  if (!digests) return fail("Error exporting the theme: " + digests.error().message);
  const ThemeBase base{FileNameOf(archivePath), FileNameOf(unpacked->frontendJar), std::move(*digests)};
  if (auto written = WriteThemeBase(outDir, base); !written)
    return fail("Error exporting the theme: " + written.error().message);
  console.Out("✓ Theme exported: " + SafeText::Number(**files) +
              (**files == 1 ? SafeText(" file.\n") : SafeText(" files.\n")));
  return 0;
}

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
  auto staging = Staging::Make(toDir);
  if (!staging) {
    console.ReportFailure("Error exporting the theme: " + staging.error().message);
    return 1;
  }
  auto workDir = CreateTempDir(kTempDirPrefix);
  if (!workDir) {
    staging->Discard(&console);
    console.ReportFailure("Error creating temp directory: " + workDir.error().message);
    return 1;
  }
  int status = Export(archivePath, staging->dir(), *workDir, console);
  // Nothing in it is for the operator, whatever the outcome.
  RemoveReporting({&*workDir, 1}, "working directory", console);
  if (status == 0) {
    if (auto placed = RenameDirectory(staging->dir(), toDir); !placed) {
      console.ReportFailure("Error exporting the theme: " + placed.error().message);
      status = 1;
    }
  }
  if (status != 0) {
    staging->Discard(&console);
    return status;
  }
  console.Out("Done.\n");
  console.Out("The theme has been exported to: " + SafeText::ShownWhole(toDir) + "\n");
  return 0;
}

}  // namespace tarnwick::commands
