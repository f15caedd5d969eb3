#include "commands/secret_arguments.h"

#include <algorithm>

namespace tarnwick::commands {

void StarSecretArguments(std::span<std::string> args, std::span<const ArgumentRange> secrets) {
  for (const ArgumentRange& range : secrets) {
    if (range.argument >= args.size()) continue;
    std::string& word = args[range.argument];
    if (range.offset < word.size())
      std::fill_n(word.begin() + static_cast<std::ptrdiff_t>(range.offset),
                  std::min(range.length, word.size() - range.offset), '*');
  }
}

}  // namespace tarnwick::commands
