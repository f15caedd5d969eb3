#include "commands/root.h"

#include "platform/process.h"

namespace tarnwick::commands {

int ExecuteArgs(std::span<const std::string>, Console&) { return 0; }

void Execute(int argc, char** argv) {
  auto args = ProcessArguments(argc, argv);
  if (int status = ExecuteArgs(args, SystemConsole()); status != 0) ExitProcess(status);
}

}  // namespace tarnwick::commands
