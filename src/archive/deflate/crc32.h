#pragma once
// The CRC-32 of ZIP entries (zlib's), shared by the readers and writers.

#include <cstddef>
#include <cstdint>

namespace tarnwick::archive {

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace tarnwick::archive
