#include "commands/theme_run.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "commands/distribution_layout.h"
#include "commands/distribution_unpack.h"
#include "commands/jar_inputs.h"
#include "commands/operator_wait.h"
#include "commands/theme_tree.h"
#include "core/text.h"
#include "core/u8path.h"
#include "jar/jar.h"
#include "platform/file_time.h"
#include "platform/file_tree.h"
#include "platform/fs.h"

namespace tarnwick::commands {
namespace {

// Shows where the frontend files are and waits until the operator says the
// edits are done.
Result<OperatorAnswer> WaitForEdits(const std::string& frontendDir, Console& console) {
  console.Out(
      "\nThe Dunmoor frontend files have been unpacked. You can now make modifications to the files in the "
      "directory:\n");
  console.Out("See the tarnwick README documentation for more information on how to modify the files.\n");
  // The operator must be able to use the path, so it is never shortened.
  console.Out(SafeText::ShownWhole(frontendDir) + "\n");
  console.Out("Press Enter when you are ready to continue...\n");
  return WaitForNewline(console);
}

// The failure line, then the working directories made so far, named so that
// the operator can look into them or remove them. Returns the exit status.
int ReportRunFailure(Console& console, std::string_view label, std::string_view message,
                     std::span<const std::string> kept) {
  console.ReportFailure(std::string(label) + std::string(message));
  if (!kept.empty()) {
    SafeText line = "The working directories are kept:";
    for (const std::string& dir : kept) line += " " + SafeText::ShownWhole(dir);
    console.Err(line + "\n");
  }
  return 1;
}

// The jar tool writes a jar anew even when none of its entries changed, with
// new bytes and a new file time, so the jar's own entry would change with
// every run. A second name for the jar as it was lets the run put it back
// when its entries all came back as they were. The JDK writes the new jar
// beside the old one and renames it over, so the second name keeps the old
// bytes; where the file system has no hard links, the jar is copied.
class KeptOriginal {
 public:
  static Result<KeptOriginal> Keep(const std::string& jar, const std::string& spare) {
    RemoveFile(spare);
    if (!LinkFile(jar, spare)) {
      auto info = LinkStat(jar);
      if (!info) return std::unexpected(info.error());
      if (auto copied = CopyFileContents(jar, spare, 0600); !copied) return std::unexpected(copied.error());
      if (auto dated = SetModifiedTime(spare, info->mtimeSeconds, info->mtimeNanos); !dated)
        return std::unexpected(dated.error());
    }
    return KeptOriginal(jar, spare);
  }

  // After the update: the original back in place when no entry changed.
  Result<void> Settle() {
    auto same = archive::HoldSameEntries(spare_, jar_);
    Result<void> settled = same && *same ? RenameFile(spare_, jar_) : Result<void>{};
    // Gone after the rename, unless the tool wrote the jar in place: the two
    // names were then one file, and the rename left both.
    RemoveFile(spare_);
    return settled;
  }

 private:
  KeptOriginal(std::string jar, std::string spare) : jar_(std::move(jar)), spare_(std::move(spare)) {}
  std::string jar_, spare_;
};

// The run up to the new archive, with the edit or at the prompt.
ThemeUpdateOutcome RunSteps(const std::string& archivePath, Console& console, FrontendEdit* edit) {
  ThemeUpdateOutcome outcome;
  outcome.outputPath = archivePath + ".modified.zip";
  const std::string& outputPath = outcome.outputPath;
  std::vector<std::string>& kept = outcome.workDirs;  // the working directories made so far
  auto fail = [&](std::string_view label, std::string_view message) {
    outcome.status = ReportRunFailure(console, label, message, kept);
    return outcome;
  };

  console.Out("Unzipping Dunmoor Dedicated .zip file...\n");
  if (auto exists = CheckArchiveExists(archivePath); !exists)
    return fail("Can't find specified Dunmoor .jar file: ", exists.error().message);
  // What would only fail after the operator's edits is checked before.
  if (auto tool = jar::CheckJarTool(); !tool) return fail("Can't find the jar tool: ", tool.error().message);
  if (auto output = archive::CheckOutputCreatable(outputPath); !output)
    return fail("Can't create the new Dunmoor .zip file: ", output.error().message);

  auto unpacked = UnpackDistribution(archivePath, kept);
  if (!unpacked) return fail("", UnpackFailureText(unpacked.error()));
  const std::string& dirA = unpacked->distributionDir;
  const std::string& dunmoorJar = unpacked->dunmoorJar;
  const std::string& dirB = unpacked->dunmoorDir;
  const std::string& frontendJar = unpacked->frontendJar;
  const std::string entryName = "BOOT-INF/lib/" + Utf8(U8Path(frontendJar).filename());
  const std::string& dirC = unpacked->frontendDir;
  const std::string publicDir = JoinPath(dirC, "public");
  const std::string templatesDir = JoinPath(dirC, "templates");

  if (edit) {
    if (auto edited = edit->Edit(dirC, console); !edited) {
      if (!edited.error().discard) return fail("", edited.error().error.message);
      console.ReportFailure(edited.error().error.message);
      RemoveReporting(kept, "working directory", console);
      kept.clear();
      return outcome;
    }
  } else if (auto waited = WaitForEdits(dirC, console); !waited) {
    return fail("Error waiting for user input: ", waited.error().message);
  } else if (*waited == OperatorAnswer::Interrupted) {
    // As a shell reports a run that SIGINT ended at the prompt, where POSIX
    // ends it by the signal: no line, every directory left as it is.
    outcome.status = kInterruptedStatus;
    return outcome;
  }

  console.Out("Repacking the Dunmoor .zip file...\n");
  // The jar tool follows links and opens pipes wherever it reads, so what was
  // left there while the run waited is looked at before it starts at all.
  const std::string frontendFailed = "Error updating the Dunmoor frontend .jar file: ";
  const struct {
    const std::string& base;
    const std::string& path;
  } frontendReads[] = {{dirB, frontendJar}, {dirC, publicDir}, {dirC, templatesDir}};
  for (const auto& read : frontendReads) {
    if (auto checked = CheckJarToolReads(read.base, read.path); !checked)
      return fail(frontendFailed, checked.error().message);
  }
  if (auto checked = CheckJarToolReads(dirA, dunmoorJar); !checked)
    return fail("Error updating the Dunmoor .jar file: ", checked.error().message);
  for (const std::string& name : DeletedFrontendFiles(unpacked->frontend, dirC))
    console.Out("The file " + SafeText::Shown(name) +
                " was deleted, but it stays in the Dunmoor frontend .jar file: the jar tool only adds and replaces "
                "files.\n");
  // The originals wait in directory B, which nothing packs whole.
  auto frontendKept = KeptOriginal::Keep(frontendJar, JoinPath(dirB, ".tarnwick-frontend.jar"));
  if (!frontendKept) return fail("Error updating the Dunmoor frontend .jar file: ", frontendKept.error().message);
  for (const char* folder : {"public", "templates"}) {
    if (auto updated = jar::updateJarWithContentsOfDir(frontendJar, dirC, folder, console); !updated)
      return fail(frontendFailed, updated.error().message);
  }
  if (auto settled = frontendKept->Settle(); !settled)
    return fail("Error updating the Dunmoor frontend .jar file: ", settled.error().message);
  auto dunmoorKept = KeptOriginal::Keep(dunmoorJar, JoinPath(dirB, ".tarnwick-dunmoor.jar"));
  if (!dunmoorKept) return fail("Error updating the Dunmoor .jar file: ", dunmoorKept.error().message);
  if (auto updated = jar::updateJarWithContentsOfDirWithStoreOnlyOption(dunmoorJar, dirB, entryName, console); !updated)
    return fail("Error updating the Dunmoor .jar file: ", updated.error().message);
  if (auto settled = dunmoorKept->Settle(); !settled)
    return fail("Error updating the Dunmoor .jar file: ", settled.error().message);
  if (auto zipped = archive::ZipWithMetadata(outputPath, dirA, unpacked->distribution); !zipped)
    return fail("Error zipping zip file: ", zipped.error().message);
  outcome.status = 0;
  return outcome;
}

}  // namespace

ThemeUpdateOutcome RunThemeUpdate(const std::string& archivePath, Console& console, FrontendEdit& edit) {
  return RunSteps(archivePath, console, &edit);
}

void WriteThemeUpdateDone(const std::string& outputPath, Console& console) {
  console.Out("Done.\n");
  console.Out("The new Dunmoor .zip file has been created at: " + SafeText::ShownWhole(outputPath) + "\n");
}

int RunThemeUpdate(const std::string& archivePath, Console& console) {
  ThemeUpdateOutcome outcome = RunSteps(archivePath, console, nullptr);
  if (outcome.status == 0) WriteThemeUpdateDone(outcome.outputPath, console);
  return outcome.status;
}

}  // namespace tarnwick::commands
