#include "commands/secret_arguments.h"

#include <optional>
#include <string_view>

namespace tarnwick::commands {
namespace {

enum class Secret { Whole, UrlPassword };

struct SecretFlag {
  std::string_view name;
  Secret secret;
};

constexpr SecretFlag kSecretFlags[] = {
    {"--oracle-password", Secret::Whole},
    {"--dunmoor-password", Secret::Whole},
    {"--dunmoor-url", Secret::UrlPassword},
};

// The password of "scheme://user:password@host...": from the first colon of
// the authority to the last "@" of the text, since a password may hold "@",
// "/", "?" or "#" unescaped.
std::optional<ArgumentRange> UrlPassword(std::size_t argument, std::string_view url, std::size_t base) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  const std::size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < scheme + 3) return std::nullopt;
  const std::size_t colon = url.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return ArgumentRange{argument, base + colon + 1, at - colon - 1};
}

void AddSecret(std::vector<ArgumentRange>& ranges, Secret secret, std::size_t argument, std::string_view value,
               std::size_t base) {
  if (value.empty()) return;
  if (secret == Secret::Whole) {
    ranges.push_back({argument, base, value.size()});
  } else if (auto range = UrlPassword(argument, value, base); range && range->length > 0) {
    ranges.push_back(*range);
  }
}

}  // namespace

std::vector<ArgumentRange> SecretArgumentRanges(std::span<const std::string> args) {
  std::vector<ArgumentRange> ranges;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "--") break;
    for (const SecretFlag& flag : kSecretFlags) {
      if (word == flag.name && i + 1 < args.size()) {
        AddSecret(ranges, flag.secret, i + 1, args[i + 1], 0);
        ++i;
        break;
      }
      if (word.starts_with(flag.name) && word.size() > flag.name.size() && word[flag.name.size()] == '=') {
        const std::size_t base = flag.name.size() + 1;
        AddSecret(ranges, flag.secret, i, word.substr(base), base);
        break;
      }
    }
  }
  return ranges;
}

}  // namespace tarnwick::commands
