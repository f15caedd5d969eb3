#include "platform/interrupt.h"

#include <atomic>
#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace tarnwick {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the handler, so a plain pointer swapped atomically: the handler
// may neither allocate nor lock.
std::atomic<const char*> removeOnSignal{nullptr};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
bool installed[sizeof kSignals / sizeof kSignals[0]];

extern "C" void OnInterrupt(int signal) {
  int saved = errno;
  if (const char* path = removeOnSignal.load()) ::unlink(path);
  // End the way the signal would have ended us: its default action, raised
  // again; it is delivered as soon as this handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  errno = saved;
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt(std::string path) : path_(std::move(path)) {
  removeOnSignal.store(path_.c_str());
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    installed[i] = false;
    if (::sigaction(kSignals[i], nullptr, &previous[i]) != 0) continue;
    if (previous[i].sa_handler == SIG_IGN) continue;  // nohup and background jobs keep ignoring it
    installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
  }
  removeOnSignal.store(nullptr);
}

}  // namespace tarnwick
