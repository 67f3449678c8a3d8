// The two-pass video pin: every activation is a pass over the timeline from 0, the same frames
// at the same times, with progress reported as the two halves of the work, also under a time
// limit; and it asks the host for nothing but plain frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pins/video_two_pass_pin.h"
#include "tests/pins/pin_test_rig.h"

using vt_test::CallTo;
using vt_test::FaceAnswer;
using vt_test::HostCall;
using vt_test::HostFace;
using vt_test::HostMethod;

namespace {

struct PassCase : NamedCase {
  int nDurationMs;
  int nTimeLimitMs;
};

class VideoTwoPassPin : public testing::TestWithParam<PassCase> {};

TEST_P(VideoTwoPassPin, BothPassesDeliverTheSameFramesAndProgressCountsHalves) {
  const PassCase& c = GetParam();
  RigSource source = WithVideo(BuildMode::Export, 64, 48, 25.0);
  source.nDurationMs = c.nDurationMs;
  source.nTimeLimitMs = c.nTimeLimitMs;
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init(source));
  // A host that offers everything, in export-source mode: the pin uses none of it.
  rig.Host().SetFace(HostFace::FrameSourceEx, FaceAnswer::Present);
  rig.Host().SetFace(HostFace::FrameQueueSource, FaceAnswer::Present);
  ASSERT_EQ(S_OK, rig.Control()->SetTwoPass(TRUE, 1));
  CVideoTwoPassPin* pPin = NULL;
  ASSERT_TRUE(rig.BindAndConnect(&pPin));
  rig.Control()->SetExportSourceMode(TRUE);
  const int cQueriesAtBind = rig.Host().Log().Count(CallTo(HostMethod::QueryInterface));

  std::vector<std::vector<REFERENCE_TIME>> passes;
  std::vector<int> progress;
  for (int nPass = 1; nPass <= 2; ++nPass) {
    SCOPED_TRACE("pass " + std::to_string(nPass));
    ASSERT_EQ(S_OK, rig.Control()->SetTwoPass(TRUE, nPass));
    int nPercent = -1;
    ASSERT_EQ(S_OK, rig.Control()->GetProgress(&nPercent));
    progress.push_back(nPercent);
    const size_t cBefore = rig.Recorder().Accepted().size();
    ASSERT_EQ(S_OK, rig.Run());
    ASSERT_TRUE(rig.Recorder().WaitForEvents(SinkEventKind::EndOfStream, nPass));
    ASSERT_EQ(S_OK, rig.Control()->GetProgress(&nPercent));
    progress.push_back(nPercent);
    ASSERT_EQ(S_OK, rig.Stop());
    const std::vector<SinkSample> samples = rig.Recorder().Accepted();
    passes.push_back(SampleStarts(std::vector<SinkSample>(samples.begin() + cBefore,
                                                          samples.end())));
  }

  ASSERT_EQ(25u, passes[0].size());
  for (size_t i = 0; i < passes[0].size(); ++i) {
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * 400000, passes[0][i]) << i;
  }
  EXPECT_EQ(passes[0], passes[1]);
  // The last frame starts at 960 ms of 1000: 48 % of the first half, then of the second.
  EXPECT_EQ((std::vector<int>{0, 48, 50, 98}), progress);
  EXPECT_EQ(0, rig.Host().Log().Count(CallTo(HostMethod::GetExportFrame)));
  EXPECT_EQ(0, rig.Host().Log().Count(CallTo(HostMethod::GetQueuedFrame)));
  EXPECT_EQ(0, rig.Host().Log().Count(CallTo(HostMethod::BeginExport)));
  EXPECT_EQ(cQueriesAtBind, rig.Host().Log().Count(CallTo(HostMethod::QueryInterface)));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, VideoTwoPassPin,
    testing::Values(PassCase{{"TheWholeTimeline"}, 1000, 0},
                    PassCase{{"UnderATimeLimit"}, 2000, 1000}),
    CaseName());

// A seek during a pass moves the pass; the next pass starts at 0 all the same.
TEST(VideoTwoPassPinSeek, TheNextPassStartsAtZeroAfterASeek) {
  RigSource source = WithVideo(BuildMode::Export, 64, 48, 25.0);
  source.nDurationMs = 1000;
  source.nTimeLimitMs = 1000;
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init(source));
  ASSERT_EQ(S_OK, rig.Control()->SetTwoPass(TRUE, 1));
  CVideoTwoPassPin* pPin = NULL;
  ASSERT_TRUE(rig.BindAndConnect(&pPin));
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  LONGLONG llCurrent = 6000000;
  ASSERT_EQ(S_OK, rig.Seeking()->SetPositions(&llCurrent, AM_SEEKING_AbsolutePositioning, NULL,
                                              AM_SEEKING_NoPositioning));
  ASSERT_TRUE(rig.Recorder().WaitForEvents(SinkEventKind::EndOfStream, 2));
  ASSERT_EQ(S_OK, rig.Stop());

  const size_t cBefore = rig.Recorder().Accepted().size();
  ASSERT_EQ(S_OK, rig.Control()->SetTwoPass(TRUE, 2));
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEvents(SinkEventKind::EndOfStream, 3));
  ASSERT_EQ(S_OK, rig.Stop());
  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  ASSERT_EQ(cBefore + 25, samples.size());
  EXPECT_EQ(0, samples[cBefore].rtStart);
  EXPECT_EQ(24 * 400000, samples.back().rtStart);
  // The pass's samples count from the segment it started with.
  const std::vector<SinkEvent> events = rig.Recorder().Events();
  const auto segment = std::find_if(events.rbegin(), events.rend(), [](const SinkEvent& event) {
    return event.eKind == SinkEventKind::NewSegment;
  });
  ASSERT_NE(events.rend(), segment);
  EXPECT_EQ(0, segment->rtSegmentStart);
}

}  // namespace
