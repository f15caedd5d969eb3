#include "archive/records/zip_extents.h"

#include <algorithm>

namespace tarnwick::archive {

std::optional<Overlap> FindOverlap(std::vector<Extent> entries, std::uint64_t directoryBegin,
                                   std::uint64_t directoryEnd) {
  std::sort(entries.begin(), entries.end(), [](const Extent& a, const Extent& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.entry < b.entry;
  });
  const Extent* reach = nullptr;  // the entry that ends furthest so far
  for (const Extent& e : entries) {
    if (reach && e.begin < reach->end) {
      // Reported in directory order, so the message names the earlier entry first.
      return reach->entry < e.entry ? Overlap{reach->entry, e.entry} : Overlap{e.entry, reach->entry};
    }
    if (e.begin < directoryEnd && e.end > directoryBegin) return Overlap{e.entry, std::nullopt};
    if (!reach || e.end > reach->end) reach = &e;
  }
  return std::nullopt;
}

}  // namespace tarnwick::archive
