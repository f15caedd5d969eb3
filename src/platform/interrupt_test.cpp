#include "platform/interrupt.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(InterruptSignals, NamesTheTwoWatchedSignalsAndNumbersAnyOther) {
  struct Case {
    int signal;
    const char* name;
  } cases[] = {{kSigint, "SIGINT"}, {kSigterm, "SIGTERM"}, {2, "SIGINT"},
               {15, "SIGTERM"},     {1, "signal 1"},       {0, "signal 0"}};
  for (const Case& c : cases) EXPECT_EQ(SignalName(c.signal), c.name) << c.signal;
}

}  // namespace
}  // namespace tarnwick
