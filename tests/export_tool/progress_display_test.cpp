// What the progress display shows for what the filter reports.
#include <gtest/gtest.h>

#include <string>

#include <cstdio>

#include "tools/export_tool/progress_display.h"
#include "tools/export_tool/progress_report.h"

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
  const CProgressDisplay display(stdout, true, GetParam().dFramesPerSecond, 300, 10000, 120);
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

// A bar never wraps: it gives way to the counts on a narrow terminal, and the counts are cut
// on a narrower one (a line longer than the terminal starts a new one at every redraw).
struct WidthCase {
  const char* pszName;
  int nColumns;
  const char* pszBar;
};

class ProgressWidthTest : public testing::TestWithParam<WidthCase> {};

TEST_P(ProgressWidthTest, TheBarFitsTheTerminal) {
  const CProgressDisplay display(stdout, true, 29.97, 300, 10000, GetParam().nColumns);
  const std::string strBar = display.BarText({50, 5005, 2000});
  EXPECT_EQ(GetParam().pszBar, strBar);
  EXPECT_LT(strBar.size(), static_cast<size_t>(GetParam().nColumns));
}

const WidthCase kWidths[] = {
    {"Wide", 200, "[###############...............]  50%  frame 150/300, 75.0 fps, 0:02 left"},
    {"Standard", 80, "[###############...............]  50%  frame 150/300, 75.0 fps, 0:02 left"},
    {"Narrow", 60, "[########........]  50%  frame 150/300, 75.0 fps, 0:02 left"},
    {"NoRoomForABar", 50, " 50%  frame 150/300, 75.0 fps, 0:02 left"},
    {"Tiny", 20, " 50%  frame 150/300"},
};

INSTANTIATE_TEST_SUITE_P(Terminals, ProgressWidthTest, testing::ValuesIn(kWidths),
                         [](const testing::TestParamInfo<WidthCase>& info) {
                           return std::string(info.param.pszName);
                         });

// The end of the export shows the whole: 100 % and every frame, whatever the last report said.
TEST(ProgressDisplay, CompleteReachesAHundredPercent) {
  std::FILE* pFile = std::tmpfile();
  ASSERT_NE(nullptr, pFile);
  CProgressDisplay display(pFile, false, 29.97, 300, 10000, 80);
  display.Update({96, 9600, 1000});
  display.Complete(1100);
  std::rewind(pFile);
  std::string strText;
  for (int ch = std::fgetc(pFile); ch != EOF; ch = std::fgetc(pFile)) {
    strText += static_cast<char>(ch);
  }
  std::fclose(pFile);
  EXPECT_NE(std::string::npos, strText.find("progress 100%: frame 300/300")) << strText;
}

TEST(ProgressReport, BlocksOfKeyValueLinesEndingInProgress) {
  std::FILE* pFile = std::tmpfile();
  ASSERT_NE(nullptr, pFile);
  CProgressReport report(pFile);
  report.StartRun("file", 25.0, 250, 10000);
  report.Update({50, 5000, 2000});
  report.Update({51, 5100, 2100});  // within half a second of the last block: not written
  report.Complete(4000);
  report.End();
  report.End();  // once
  std::rewind(pFile);
  std::string strText;
  for (int ch = std::fgetc(pFile); ch != EOF; ch = std::fgetc(pFile)) {
    strText += static_cast<char>(ch);
  }
  std::fclose(pFile);
  EXPECT_EQ(
      "run=file\nframe=125\ntotal_frames=250\nfps=62.50\nout_time_us=5000000\n"
      "out_time=00:00:05.000000\npercent=50\nprogress=continue\n"
      "run=file\nframe=250\ntotal_frames=250\nfps=62.50\nout_time_us=10001000\n"
      "out_time=00:00:10.001000\npercent=100\nprogress=continue\n"
      "run=file\nframe=250\ntotal_frames=250\nfps=62.50\nout_time_us=10001000\n"
      "out_time=00:00:10.001000\npercent=100\nprogress=end\n",
      strText);
}

}  // namespace
