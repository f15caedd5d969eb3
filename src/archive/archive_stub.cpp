// Placeholder bodies so callers link while the archive code lands.
#include "archive/archive.h"

namespace tarnwick::archive {

std::uint32_t FileHeader::Mode() const { return 0; }
// The argument is dropped, so Mode() still gives 0 after any call.
void FileHeader::SetMode(std::uint32_t) {}
Result<MetadataMap> UnzipWithMetadata(const std::string&, const std::string&) { return Fail("not implemented"); }
Result<std::string> CreateTempDir() { return Fail("not implemented"); }
// The failure names CreateDir, the first step, so a caller that branches on the step sees that no
// directory was made.
std::expected<TempDirExtraction, TempDirFailure> UnzipWithMetadataIntoNewTempDir(const std::string&) {
  return std::unexpected(TempDirFailure{TempDirStep::CreateDir, Error{"not implemented"}});
}
Result<void> ZipWithMetadata(const std::string&, const std::string&, const MetadataMap&) {
  return Fail("not implemented");
}

}  // namespace tarnwick::archive
