// The stop watchdog: its action runs when an armed call has not ended within the bound, and
// never once the call ended.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "tools/export_tool/stop_watchdog.h"

namespace {

TEST(StopWatchdog, RunsItsActionWhenTheArmedCallDoesNotEnd) {
  std::promise<std::string> expired;
  CStopWatchdog watchdog([&](const char* pszWhat) { expired.set_value(pszWhat); });
  watchdog.Arm("stopping the graph", 1);
  // The call never ends: the action comes, with what was armed.
  EXPECT_EQ("stopping the graph", expired.get_future().get());
}

TEST(StopWatchdog, NeverRunsItsActionForACallThatEnded) {
  std::atomic<int> cExpired{0};
  {
    CStopWatchdog watchdog([&](const char*) { ++cExpired; });
    for (int i = 0; i < 100; ++i) {
      CStopWatchdog::CScope bound(&watchdog, "stopping the graph", 60 * 1000);
    }
  }  // joined: no action can come later
  EXPECT_EQ(0, cExpired.load());
}

}  // namespace
