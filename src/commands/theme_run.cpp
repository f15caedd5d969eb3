#include "commands/theme_run.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "commands/distribution_layout.h"
#include "commands/jar_inputs.h"
#include "commands/operator_wait.h"
#include "core/text.h"
#include "core/u8path.h"
#include "jar/jar.h"
#include "platform/file_tree.h"

namespace tarnwick::commands {
namespace {

// The failure line of an extraction, which says which of its two steps failed.
std::string ExtractionFailure(const archive::TempDirFailure& failure) {
  return (failure.step == archive::TempDirStep::CreateDir ? "Error creating temp directory: "
                                                          : "Error unzipping zip file: ") +
         failure.error.message;
}

// Extracts the archive into a new working directory, noted in kept even when
// the extraction fails half way.
std::expected<archive::TempDirExtraction, archive::TempDirFailure> ExtractKeeping(const std::string& archive,
                                                                                  std::vector<std::string>& kept) {
  auto extracted = archive::UnzipWithMetadataIntoNewTempDir(archive, kTempDirPrefix);
  if (extracted)
    kept.push_back(extracted->Dir);
  else if (!extracted.error().dir.empty())
    kept.push_back(extracted.error().dir);
  return extracted;
}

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
                     std::span<const std::string> kept, FrontendEdit* edit) {
  console.ReportFailure(std::string(label) + std::string(message));
  if (!kept.empty()) {
    SafeText line = "The working directories are kept:";
    for (const std::string& dir : kept) line += " " + SafeText::ShownWhole(dir);
    console.Err(line + "\n");
  }
  if (edit) edit->Finish(false, kept, console);
  return 1;
}

}  // namespace

int RunThemeUpdate(const std::string& archivePath, Console& console, FrontendEdit* edit) {
  const std::string outputPath = archivePath + ".modified.zip";
  std::vector<std::string> kept;  // the working directories made so far
  auto fail = [&](std::string_view label, std::string_view message) {
    return ReportRunFailure(console, label, message, kept, edit);
  };

  console.Out("Unzipping Dunmoor Dedicated .zip file...\n");
  if (auto exists = CheckArchiveExists(archivePath); !exists)
    return fail("Can't find specified Dunmoor .jar file: ", exists.error().message);
  // What would only fail after the operator's edits is checked before.
  if (auto tool = jar::CheckJarTool(); !tool) return fail("Can't find the jar tool: ", tool.error().message);
  if (auto output = archive::CheckOutputCreatable(outputPath); !output)
    return fail("Can't create the new Dunmoor .zip file: ", output.error().message);

  auto extractedA = ExtractKeeping(archivePath, kept);
  if (!extractedA) return fail("", ExtractionFailure(extractedA.error()));
  auto& [dirA, metadataA] = *extractedA;

  auto dunmoorSearch = FindDunmoorJar(dirA);
  if (!dunmoorSearch) return fail("", dunmoorSearch.error().message);
  const std::string dunmoorJar = *dunmoorSearch;

  auto extractedB = ExtractKeeping(dunmoorJar, kept);
  if (!extractedB) return fail("", ExtractionFailure(extractedB.error()));
  const std::string dirB = extractedB->Dir;

  auto frontendSearch = FindFrontendJar(dirB);
  if (!frontendSearch) return fail("", frontendSearch.error().message);
  const std::string frontendJar = *frontendSearch;
  const std::string entryName = "BOOT-INF/lib/" + Utf8(U8Path(frontendJar).filename());

  auto extractedC = ExtractKeeping(frontendJar, kept);
  if (!extractedC) return fail("", ExtractionFailure(extractedC.error()));
  const std::string dirC = extractedC->Dir;
  const std::string publicDir = JoinPath(dirC, "public");
  const std::string templatesDir = JoinPath(dirC, "templates");

  if (edit) {
    if (auto edited = edit->Edit(dirC, console); !edited) return fail("", edited.error().message);
  } else if (auto waited = WaitForEdits(dirC, console); !waited) {
    return fail("Error waiting for user input: ", waited.error().message);
  } else if (*waited == OperatorAnswer::Interrupted) {
    // As a shell reports a run that SIGINT ended at the prompt, where POSIX
    // ends it by the signal: no line, every directory left as it is.
    return kInterruptedStatus;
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
  for (const std::string& name : DeletedFrontendFiles(extractedC->Metadata, dirC))
    console.Out("The file " + SafeText::Shown(name) +
                " was deleted, but it stays in the Dunmoor frontend .jar file: the jar tool only adds and replaces "
                "files.\n");
  for (const char* folder : {"public", "templates"}) {
    if (auto updated = jar::updateJarWithContentsOfDir(frontendJar, dirC, folder, console); !updated)
      return fail(frontendFailed, updated.error().message);
  }
  if (auto updated = jar::updateJarWithContentsOfDirWithStoreOnlyOption(dunmoorJar, dirB, entryName, console); !updated)
    return fail("Error updating the Dunmoor .jar file: ", updated.error().message);
  if (auto zipped = archive::ZipWithMetadata(outputPath, dirA, metadataA); !zipped)
    return fail("Error zipping zip file: ", zipped.error().message);

  if (edit) edit->Finish(true, kept, console);
  console.Out("Done.\n");
  console.Out("The new Dunmoor .zip file has been created at: " + SafeText::ShownWhole(outputPath) + "\n");
  return 0;
}

}  // namespace tarnwick::commands
