#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/process.h"

namespace tarnwick {

std::optional<std::string> ParentExecutableName() {
  // No desktop shell starts console programs on POSIX systems, so there is
  // nothing to detect.
  return std::nullopt;
}

void ExitProcess(int status) { ::_exit(status); }

void SleepSeconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

void KeepSecretsOutOfDumps() {
#if defined(__linux__)
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace tarnwick

namespace tarnwick {
std::vector<std::string> ProcessArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}
}  // namespace tarnwick

namespace tarnwick {
void BlankProcessArguments(int argc, char** argv, std::span<const std::string>, std::span<const ArgumentRange> ranges) {
  // argv[1..] are the very bytes the kernel shows in /proc/<pid>/cmdline.
  for (const ArgumentRange& range : ranges) {
    if (range.argument + 1 >= static_cast<std::size_t>(argc)) continue;
    char* word = argv[range.argument + 1];
    const std::size_t size = std::strlen(word);
    if (range.offset >= size) continue;
    std::memset(word + range.offset, '*', std::min(range.length, size - range.offset));
  }
}
}  // namespace tarnwick
