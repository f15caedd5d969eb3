#pragma once
// Where the entries of an archive lie, and the test that no two of them share
// bytes. An archive whose directory lists one local record many times would
// otherwise extract it many times over: a few kilobytes could fill a disk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick::archive {

// The bytes [begin, end) of the archive that one entry takes: its local
// header, data and data descriptor.
struct Extent {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::size_t entry = 0;  // its index in the central directory
};

// Two entries that share bytes; `other` is empty when the entry runs into
// the central directory instead.
struct Overlap {
  std::size_t entry = 0;
  std::optional<std::size_t> other;
};

// The first overlap in archive order, or nothing. Linear after a sort, so a
// directory of any length is checked in O(n log n).
std::optional<Overlap> FindOverlap(std::vector<Extent> entries, std::uint64_t directoryBegin,
                                   std::uint64_t directoryEnd);

}  // namespace tarnwick::archive
