#include "commands/secret_arguments.h"

#include <string_view>

#include "cli/parser.h"
#include "commands/root.h"

namespace tarnwick::commands {
namespace {

class SilentConsole final : public Console {
 public:
  void Out(std::string_view) override {}
  void Err(std::string_view) override {}
  Result<int> ReadChar() override { return -1; }
};

}  // namespace

std::vector<ArgumentRange> SecretArgumentRanges(std::span<const std::string> args) {
  auto root = NewRootCommand();
  SilentConsole silent;
  cli::SecretRanges secrets;
  (void)cli::ParseCommandLine(*root, args, silent, &secrets);
  return secrets;
}

}  // namespace tarnwick::commands
