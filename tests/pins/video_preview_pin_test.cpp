// The Preview pin: its host brackets per activation, its time-exact fetches through
// IFrameSourceEx (by milliseconds without it). (Its retries are in worker_retry_test.cpp.)
#include <gtest/gtest.h>

#include "pins/video_preview_pin.h"
#include "tests/pins/pin_test_rig.h"

using vt_test::CallTo;
using vt_test::FaceAnswer;
using vt_test::HostCall;
using vt_test::HostFace;
using vt_test::HostMethod;

namespace {

const int kWidth = 64, kHeight = 48;

// BeginPreview(1) before the worker's thread exists and EndPreview(1) after it has ended, once
// per activation, with the fetches between them; at 29.97 frames per second each frame is asked
// at its exact time (the second at 333667, not at 33 ms). Without the face: milliseconds and no
// brackets.
TEST(VideoPreviewPin, BracketsEachWorkerAndFetchesAtExactTimesWhenTheHostOffersIt) {
  for (FaceAnswer answer : {FaceAnswer::Present, FaceAnswer::Absent}) {
    const BOOL bOffered = answer == FaceAnswer::Present;
    SCOPED_TRACE(bOffered ? "offered" : "not offered");
    CPinTestRig rig;
    CVideoPreviewOutputPin* pPin = NULL;
    RigSource source = WithVideo(BuildMode::Preview, kWidth, kHeight, 29.97);
    source.nDurationMs = 300;
    ASSERT_TRUE(rig.InitAndConnect(source, &pPin));
    rig.Host().SetFace(HostFace::FrameSourceEx, answer);
    for (int nRun = 1; nRun <= 2; ++nRun) {
      ASSERT_EQ(S_OK, rig.Run());
      ASSERT_TRUE(rig.Recorder().WaitForEvents(SinkEventKind::EndOfStream, nRun));
      ASSERT_EQ(S_OK, rig.Stop());
      EXPECT_EQ(bOffered ? nRun : 0, rig.Host().Log().Count(CallTo(HostMethod::BeginPreview)));
      EXPECT_EQ(bOffered ? nRun : 0, rig.Host().Log().Count(CallTo(HostMethod::EndPreview)));
    }
    const HostMethod fetch = bOffered ? HostMethod::GetFrameAtTime : HostMethod::GetVideoFrame;
    const std::vector<LONGLONG> times = FetchTimes(rig.Host(), fetch);
    ASSERT_GE(times.size(), 3u);
    EXPECT_EQ(0, times[0]);
    EXPECT_EQ(bOffered ? 333667 : 33, times[1]);
    EXPECT_EQ(bOffered ? 667334 : 66, times[2]);
    if (!bOffered) continue;

    const std::vector<HostCall> calls = rig.Host().Log().Calls();
    int nBegin = -1, nFirstFetch = -1, nLastFetch = -1, nEnd = -1;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
      if (calls[i].method == HostMethod::BeginPreview && nBegin < 0) nBegin = i;
      if (calls[i].method == fetch) {
        if (nFirstFetch < 0) nFirstFetch = i;
        if (nEnd < 0) nLastFetch = i;
      }
      if (calls[i].method == HostMethod::EndPreview && nEnd < 0) nEnd = i;
    }
    EXPECT_LT(nBegin, nFirstFetch);
    EXPECT_LT(nLastFetch, nEnd);
    EXPECT_EQ(1, calls[nBegin].nArg1);
    EXPECT_EQ(1, calls[nEnd].nArg1);
    EXPECT_NE(calls[nBegin].dwThreadId, calls[nFirstFetch].dwThreadId);
  }
}

}  // namespace
