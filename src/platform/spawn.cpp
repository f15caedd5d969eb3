/*
 * Turns raw reads into lines, keeping an unfinished line in line_ between Take calls until End.
 */
#include "platform/spawn.h"

namespace tarnwick {

void ChildLineSplitter::Take(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      // The '\r' may have come with the previous call; line_ still holds it.
      if (dropCarriageReturn_ && line_.ends_with('\r')) line_.pop_back();
      sink_(stream_, line_);
      line_.clear();
      continue;
    }
    line_.push_back(data[i]);
    if (line_.size() == kChildLineLimit) {
      sink_(stream_, line_);
      line_.clear();
    }
  }
}

void ChildLineSplitter::End() {
  if (!line_.empty()) sink_(stream_, line_);
  line_.clear();
}

}  // namespace tarnwick
