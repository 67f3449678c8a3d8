// What the progress display shows for what the filter reports.
#include <gtest/gtest.h>

#include <string>

#include "tools/export_tool/progress_display.h"

namespace {

struct ProgressCase {
  const char* pszName;
  double dFramesPerSecond;  // 0: an audio-only export
  ProgressSample sample;
  const char* pszBar;
  const char* pszLine;
};

class ProgressDisplayTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressDisplayTest, ShowsPercentFramesRateAndTimeLeft) {
  // The 300 is the frame total shown as "/300". The audio-only row never shows it, because its
  // rate of 0 makes the text count timeline seconds instead.
  const CProgressDisplay display(stdout, true, GetParam().dFramesPerSecond, 300);
  EXPECT_EQ(GetParam().pszBar, display.BarText(GetParam().sample));
  EXPECT_EQ(GetParam().pszLine, display.LineText(GetParam().sample));
}

// A sample reads as percent, timeline milliseconds and elapsed milliseconds. AudioOnly: 2500 ms of
// timeline in 1000 ms is 2.5x, a quarter done in 1 s leaves 3 s, and 25 % of the bar's 30 cells is
// 7.5, drawn as 7. BeyondTheEnd: the bar text holds 130 % at 100, while the line text still prints
// 130.
const ProgressCase kCases[] = {
    {"BeforeTheFirstFrame", 29.97, {0, 0, 0},
     "[..............................]   0%  frame 0/300, --:-- left",
     "progress 0%: frame 0/300, --:-- left"},
    // 5 s of timeline at 29.97 is frame 150; 2 s for half the way leaves 2 s.
    {"HalfWay", 29.97, {50, 5005, 2000},
     "[###############...............]  50%  frame 150/300, 75.0 fps, 0:02 left",
     "progress 50%: frame 150/300, 75.0 fps, 0:02 left"},
    {"AudioOnly", 0, {25, 2500, 1000},
     "[#######.......................]  25%  2.5 s of timeline, 2.5x real time, 0:03 left",
     "progress 25%: 2.5 s of timeline, 2.5x real time, 0:03 left"},
    {"BeyondTheEnd", 25, {130, 12000, 60000},
     "[##############################] 100%  frame 300/300, 5.0 fps, 0:00 left",
     "progress 130%: frame 300/300, 5.0 fps, 0:00 left"},
};

INSTANTIATE_TEST_SUITE_P(Samples, ProgressDisplayTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ProgressCase>& info) {
                           return std::string(info.param.pszName);
                         });

}  // namespace
