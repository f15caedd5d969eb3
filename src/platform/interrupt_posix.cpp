#include "platform/interrupt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <thread>

#include <pthread.h>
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

RemoveOnInterrupt::RemoveOnInterrupt() {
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

void RemoveOnInterrupt::Create(const std::function<std::optional<std::string>()>& create) {
  // Blocked, a signal stays pending and is delivered on the unblock, when
  // the path it must remove is known to the handler.
  sigset_t held, saved;
  sigemptyset(&held);
  for (int signal : kSignals) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &saved);
  if (auto path = create()) {
    path_ = std::move(*path);
    removeOnSignal.store(path_.c_str());
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
  }
  removeOnSignal.store(nullptr);
}

namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM};
// Received hands the signal number on as it came.
static_assert(SIGINT == kSigint && SIGTERM == kSigterm);
std::atomic<int> received{0};
struct sigaction watchPrevious[std::size(kWatched)];
bool watchInstalled[std::size(kWatched)];

extern "C" void OnWatchedSignal(int signal) { received.store(signal); }

}  // namespace

InterruptWatch::InterruptWatch() {
  received.store(0);
  struct sigaction action {};
  action.sa_handler = OnWatchedSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress ends at once.
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    watchInstalled[i] = false;
    if (::sigaction(kWatched[i], nullptr, &watchPrevious[i]) != 0) continue;
    if (watchPrevious[i].sa_handler == SIG_IGN) continue;
    watchInstalled[i] = ::sigaction(kWatched[i], &action, nullptr) == 0;
  }
}

InterruptWatch::~InterruptWatch() {
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    if (watchInstalled[i]) ::sigaction(kWatched[i], &watchPrevious[i], nullptr);
  }
}

int InterruptWatch::Received() { return received.load(); }

bool InterruptWatch::Wait(std::chrono::milliseconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  // Short steps: a signal that arrives between the check and the sleep
  // is seen within one of them.
  while (Received() == 0) {
    auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
  }
  return false;
}

}  // namespace tarnwick
