#include "commands/instance_ids.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/text.h"

namespace tarnwick::commands {

Result<std::vector<std::int64_t>> ParseInstanceIds(std::string_view text) {
  std::vector<std::int64_t> ids;
  for (size_t from = 0;;) {
    const size_t comma = text.find(',', from);
    std::string_view item = text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    const std::string_view raw = item;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    std::int64_t id = 0;
    const char* end = item.data() + item.size();
    auto [stop, error] = std::from_chars(item.data(), end, id);
    if (item.empty() || error != std::errc{} || stop != end)
      return Fail("the value of --only holds " + Quote(raw) +
                  ", which is not an instance id; give whole numbers separated by commas");
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    if (comma == std::string_view::npos) return ids;
    from = comma + 1;
  }
}

}  // namespace tarnwick::commands
