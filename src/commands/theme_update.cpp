#include "commands/theme_update.h"

#include "core/u8path.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "archive/archive.h"
#include "archive/name_pattern.h"
#include "commands/operator_wait.h"
#include "jar/jar.h"
#include "platform/console.h"
#include "platform/process.h"

namespace tarnwick::commands {

namespace theme_flags {
std::string jarPath;
}  // namespace theme_flags

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fatal(Console& console, const std::string& line) {
  console.Err("✖ " + line + "\n");
  ExitProcess(1);
}

// Stands in for the run: returns only on success, else prints the failure
// line of the step that failed and ends the process.
archive::TempDirExtraction UnzipWithMetadataIntoTempDir(Console& console, const std::string& archivePath) {
  auto extracted = archive::UnzipWithMetadataIntoNewTempDir(archivePath);
  if (!extracted) {
    const auto& failure = extracted.error();
    Fatal(console, (failure.step == archive::TempDirStep::CreateDir ? "Error creating temp directory: "
                                                                    : "Error unzipping zip file: ") +
                       failure.error.message);
  }
  return std::move(*extracted);
}

// The first match of the pattern under base, or nothing.
Result<std::optional<std::string>> FindFirst(const std::string& base, std::string_view pattern) {
  auto found = archive::FindByPattern(U8Path(base), pattern);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return std::nullopt;
  return Utf8(found->front());
}

// What a "not found" line ends with: the search's error, or "<nil>" when the
// search itself went fine and simply matched nothing.
std::string SearchErrorText(const Result<std::optional<std::string>>& found) {
  return found ? "<nil>" : found.error().message;
}

void updateTheme(cli::Command&, std::span<const std::string>) {
  Console& console = SystemConsole();
  const std::string archivePath = theme_flags::jarPath;
  const std::string outputPath = archivePath + ".modified.zip";

  console.Out("Unzipping Dunmoor Dedicated .zip file...\n");
  std::error_code ec;
  auto status = fs::status(U8Path(archivePath), ec);
  if (ec || status.type() == fs::file_type::not_found) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    Fatal(console, "Can't find specified Dunmoor .jar file: stat('" + archivePath + "'): " + ec.message());
  }

  auto [dirA, metadataA] = UnzipWithMetadataIntoTempDir(console, archivePath);
  auto dunmoorSearch = FindFirst(dirA, "*-dunmoor-*/dunmoor.jar");
  if (!dunmoorSearch || !*dunmoorSearch)
    Fatal(console, "A file dunmoor.jar was not found in the zip file. Is this a correct Dunmoor Dedicated .zip file? " +
                       SearchErrorText(dunmoorSearch));
  const std::string dunmoorJar = **dunmoorSearch;

  const std::string dirB = UnzipWithMetadataIntoTempDir(console, dunmoorJar).Dir;
  auto frontendSearch = FindFirst(dirB, "BOOT-INF/lib/dunmoor-frontend-*.jar");
  if (!frontendSearch || !*frontendSearch)
    Fatal(console, "A file dunmoor-frontend-*.jar was not found in the zip file. Is this a correct Dunmoor? " +
                       SearchErrorText(frontendSearch));
  const std::string frontendJar = **frontendSearch;
  const std::string entryName = "BOOT-INF/lib/" + Utf8(U8Path(frontendJar).filename());

  const std::string dirC = UnzipWithMetadataIntoTempDir(console, frontendJar).Dir;
  console.Out(
      "\nThe Dunmoor frontend files have been unpacked. You can now make modifications to the files in the directory:\n");
  console.Out("See the tarnwick README documentation for more information on how to modify the files.\n");
  console.Out(dirC + "\n");
  console.Out("Press Enter when you are ready to continue...\n");
  if (auto waited = WaitForNewline(console); !waited)
    Fatal(console, "Error waiting for user input: " + waited.error().message);

  console.Out("Repacking the Dunmoor .zip file...\n");
  for (const char* folder : {"public", "templates"}) {
    if (auto updated = jar::UpdateJarWithContentsOfDir(frontendJar, dirC, folder); !updated)
      Fatal(console, "Error updating the Dunmoor frontend .jar file: " + updated.error().message);
  }
  if (auto updated = jar::UpdateJarWithContentsOfDirWithStoreOnlyOption(dunmoorJar, dirB, entryName); !updated)
    Fatal(console, "Error updating the Dunmoor .jar file: " + updated.error().message);
  if (auto zipped = archive::ZipWithMetadata(outputPath, dirA, metadataA); !zipped)
    Fatal(console, "Error zipping zip file: " + zipped.error().message);

  console.Out("Done.\n");
  console.Out("The new Dunmoor .zip file has been created at: " + outputPath + "\n");
}

}  // namespace

void InitUpdateTheme(cli::Command& root) {
  auto update = std::make_unique<cli::Command>(
      "update", "Update visual theme for Dunmoor Dedicated.",
      "This command allows you to manually update the visual theme for Dunmoor Dedicated.\n\n"
      "It works by unzipping the Dunmoor Dedicated .jar file, allowing you to modify its contents like CSS files "
      "and image assets. And then re-zipping it into a Dunmoor bundle.",
      updateTheme);
  update->AddStringFlag(theme_flags::jarPath, "jar-path", "", "Path to Dunmoor .jar file");
  update->MarkRequired("jar-path");
  update->MarkFilename("jar-path");
  auto theme = std::make_unique<cli::Command>(
      "theme", "Manage visual theme for Dunmoor Dedicated.",
      "Manage visual theme for Dunmoor Dedicated. See available subcommands.");
  theme->AddCommand(std::move(update));
  root.AddCommand(std::move(theme));
}

}  // namespace tarnwick::commands
