#include "commands/secret_arguments.h"

#include "cli/parser.h"
#include "commands/root.h"

namespace tarnwick::commands {

std::vector<ArgumentRange> SecretArgumentRanges(std::span<const std::string> args) {
  auto root = NewRootCommand();
  cli::SecretRanges secrets;
  (void)cli::ParseCommandLine(*root, args, &secrets);
  return secrets;
}

}  // namespace tarnwick::commands
