#include "cli/suggest.h"

#include <algorithm>
#include <numeric>

#include "core/text.h"

namespace tarnwick::cli {
namespace {

constexpr size_t kMaxDistance = 2;

}  // namespace

size_t Levenshtein(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> SuggestCommands(const Command& parent, std::string_view word) {
  std::string lowered = AsciiLower(word);
  std::vector<std::string> names;
  for (const auto& child : parent.Commands()) {
    if (!child->Available()) continue;
    std::string name = AsciiLower(child->Name());
    if (Levenshtein(name, lowered) <= kMaxDistance || name.starts_with(lowered)) names.push_back(child->Name());
  }
  return names;
}

}  // namespace tarnwick::cli
