#include <chrono>
#include <thread>

#include <unistd.h>

#include "platform/process.h"

namespace tarnwick {

std::optional<std::string> ParentExecutableName() {
  // No desktop shell starts console programs on POSIX systems, so there is
  // nothing to detect.
  return std::nullopt;
}

void ExitProcess(int status) { ::_exit(status); }

void SleepSeconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

}  // namespace tarnwick

namespace tarnwick {
std::vector<std::string> ProcessArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}
}  // namespace tarnwick
