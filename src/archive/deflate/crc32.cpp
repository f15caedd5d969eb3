#include "archive/deflate/crc32.h"

#include <isa-l/crc.h>

namespace tarnwick::archive {

// ISA-L's CRC-32 is zlib's, computed several times faster with carry-less
// multiplication where the processor has it.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  return ::crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

}  // namespace tarnwick::archive
