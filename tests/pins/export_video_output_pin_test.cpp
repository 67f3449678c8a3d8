// The Export video pin: a new activation going on from where the export was, the host's frame
// queue, the export brackets with the time-exact fetch, and the worker priority that
// SetWorkerPriority reaches. (Its time limit and step gate are in export_stepping_test.cpp.)
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "pins/export_video_output_pin.h"
#include "pins/host_arithmetic.h"
#include "pins/video_two_pass_pin.h"
#include "tests/pins/pin_test_rig.h"

using vt_test::CallTo;
using vt_test::FaceAnswer;
using vt_test::HostCall;
using vt_test::HostFace;
using vt_test::HostMethod;

namespace {

const int kWidth = 64, kHeight = 48;
const int kVideoStream = 1;  // after the rig's audio stream

// ---- a new activation

// Nothing resets the export's clock when a worker starts: after Stop, a new activation goes on
// with the frame after the last one delivered.
TEST(ExportVideoPinStepping, ANewActivationGoesOnFromTheFrameReached) {
  CPinTestRig rig;
  CExportVideoOutputPin* pPin = NULL;
  ASSERT_TRUE(rig.InitAndConnect(ExportSource(25.0, 2000), &pPin));
  rig.Host().Gate().Hold();
  rig.Host().Gate().Allow(5);
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(5));
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld());
  // Pause holds the export at its step gate, so the fetch let go now is the last of this run:
  // with the gate merely opened, the worker could reach the end before the Stop.
  ASSERT_EQ(S_OK, rig.Pause());
  rig.Host().Gate().Open();
  ASSERT_EQ(S_OK, rig.Stop());
  const size_t cFirst = rig.Recorder().Accepted().size();
  ASSERT_LT(cFirst, 50u) << "the export must not have ended before the stop";

  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  ASSERT_EQ(S_OK, rig.Stop());
  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  EXPECT_EQ(50u, samples.size());
  EXPECT_TRUE(Consecutive(samples, 400000));
  EXPECT_FALSE(samples[cFirst].bDiscontinuity) << "no seek came between the activations";
}

// ---- the three fetches

struct FetchCase : NamedCase {
  FaceAnswer frameSourceEx;
  FaceAnswer frameQueue;
  BOOL bExportSource;
  HostMethod fetch;
  BOOL bClockMoves;
  int cFrames;  // a 480 ms timeline at 25 fps under a 100 ms limit
};

class ExportVideoPinFetch : public testing::TestWithParam<FetchCase> {};

TEST_P(ExportVideoPinFetch, ChoosesTheHostsFetchAndItsTimes) {
  const FetchCase& c = GetParam();
  RigSource source = ExportSource(25.0, 480, 100);
  source.video = {vt_test::MakeVideoStream(kWidth, kHeight, 25.0, 16, 9)};
  CPinTestRig rig;
  CExportVideoOutputPin* pPin = NULL;
  ASSERT_TRUE(rig.InitAndConnect(source, &pPin));
  // The pin asks for the faces at every frame.
  rig.Host().SetFace(HostFace::FrameSourceEx, c.frameSourceEx);
  rig.Host().SetFace(HostFace::FrameQueueSource, c.frameQueue);
  rig.Control()->SetExportSourceMode(c.bExportSource);  // reaches the pins that exist
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  ASSERT_EQ(S_OK, rig.Stop());

  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  EXPECT_EQ(static_cast<size_t>(c.cFrames), samples.size());
  EXPECT_TRUE(Consecutive(samples, 400000));
  EXPECT_EQ(c.bClockMoves ? c.cFrames * 400000 : 0, pPin->NextFrameTime());
  EXPECT_EQ(c.bClockMoves ? c.cFrames * 40 : 0, pPin->ElapsedMs());
  const std::vector<HostCall> fetches = rig.Host().Log().Calls(CallTo(c.fetch));
  ASSERT_GE(fetches.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const HostCall& call = fetches[i];
    EXPECT_EQ(kVideoStream, call.nStream);
    EXPECT_EQ(kWidth, call.nWidth);
    EXPECT_EQ(kHeight, call.nHeight);
    switch (c.fetch) {
      case HostMethod::GetExportFrame:
        EXPECT_EQ(static_cast<LONGLONG>(i) * 400000, call.llTime) << "the 100-ns time, whole";
        EXPECT_EQ(16, call.nAspectX);
        EXPECT_EQ(9, call.nAspectY);
        break;
      case HostMethod::GetQueuedFrame:
        EXPECT_EQ(-1, call.nArg1);
        EXPECT_EQ(-1, call.nArg2);
        break;
      default:
        EXPECT_EQ(static_cast<LONGLONG>(i) * 40, call.llTime);
        break;
    }
  }
  int cFetches = 0;
  for (HostMethod method : {HostMethod::GetVideoFrame, HostMethod::GetExportFrame,
                            HostMethod::GetQueuedFrame}) {
    cFetches += rig.Host().Log().Count(CallTo(method));
  }
  EXPECT_EQ(static_cast<int>(fetches.size()), cFetches) << "one kind of fetch only";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ExportVideoPinFetch,
    testing::Values(
        FetchCase{{"PlainHost"}, FaceAnswer::Absent, FaceAnswer::Absent, FALSE,
                  HostMethod::GetVideoFrame, TRUE, 3},
        FetchCase{{"TimeExactHost"}, FaceAnswer::Present, FaceAnswer::Present, FALSE,
                  HostMethod::GetExportFrame, TRUE, 3},
        FetchCase{{"AHostAnsweringWithoutAFaceHasNone"}, FaceAnswer::SuccessWithoutObject,
                  FaceAnswer::Absent, FALSE, HostMethod::GetVideoFrame, TRUE, 3},
        FetchCase{{"QueueTakesTheHostsTimesWithoutALimit"}, FaceAnswer::Present,
                  FaceAnswer::Present, TRUE, HostMethod::GetQueuedFrame, FALSE, 12},
        FetchCase{{"ExportSourceWithoutAQueueFetchesByMilliseconds"}, FaceAnswer::Present,
                  FaceAnswer::Absent, TRUE, HostMethod::GetVideoFrame, TRUE, 12}),
    CaseName());

// The host's queue times after a seek to the end of the time range: the samples go out as the
// host timed them, and the filter's position, the segment start plus the sample's start, wraps
// as the host's arithmetic does instead of overflowing.
TEST(ExportVideoPinFetch, QueueTimesAfterASeekToTheEndOfTheTimeRange) {
  CPinTestRig rig;
  CExportVideoOutputPin* pPin = NULL;
  ASSERT_TRUE(rig.InitAndConnect(ExportSource(25.0, 200), &pPin));
  rig.Host().SetFace(HostFace::FrameQueueSource, FaceAnswer::Present);
  rig.Control()->SetExportSourceMode(TRUE);
  LONGLONG llLatest = std::numeric_limits<LONGLONG>::max() - 1;
  ASSERT_EQ(S_OK, rig.Seeking()->SetPositions(&llLatest, AM_SEEKING_AbsolutePositioning, NULL,
                                              AM_SEEKING_NoPositioning));
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  ASSERT_EQ(S_OK, rig.Stop());

  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  EXPECT_EQ(5u, samples.size());
  EXPECT_TRUE(Consecutive(samples, 400000));
  EXPECT_EQ(host_arithmetic::WrappingSum(llLatest, 4 * 400000), rig.Filter().Clock().Position());
}

// BeginExport(0) before the worker thread exists and EndExport() after it has ended, once per
// activation, when the host offers IFrameSourceEx; nothing of the kind without it.
TEST(ExportVideoPinBrackets, BracketEachWorkerWhenTheHostOffersThem) {
  for (FaceAnswer answer : {FaceAnswer::Present, FaceAnswer::Absent}) {
    const BOOL bOffered = answer == FaceAnswer::Present;
    SCOPED_TRACE(bOffered ? "offered" : "not offered");
    CPinTestRig rig;
    CExportVideoOutputPin* pPin = NULL;
    ASSERT_TRUE(rig.InitAndConnect(ExportSource(25.0, 200), &pPin));
    rig.Host().SetFace(HostFace::FrameSourceEx, answer);
    for (int nRun = 1; nRun <= 2; ++nRun) {
      ASSERT_EQ(S_OK, rig.Run());
      ASSERT_TRUE(rig.Recorder().WaitForEvents(SinkEventKind::EndOfStream, nRun));
      ASSERT_EQ(S_OK, rig.Stop());
      EXPECT_EQ(bOffered ? nRun : 0, rig.Host().Log().Count(CallTo(HostMethod::BeginExport)));
      EXPECT_EQ(bOffered ? nRun : 0, rig.Host().Log().Count(CallTo(HostMethod::EndExport)));
    }
    if (!bOffered) continue;
    // In the log's order: begin, the worker's fetches, end, on the application's thread.
    const std::vector<HostCall> calls = rig.Host().Log().Calls();
    int nBegin = -1, nFirstFetch = -1, nLastFetch = -1, nEnd = -1;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
      const HostMethod method = calls[i].method;
      if (method == HostMethod::BeginExport && nBegin < 0) nBegin = i;
      if (method == HostMethod::GetExportFrame) {
        if (nFirstFetch < 0) nFirstFetch = i;
        if (nEnd < 0) nLastFetch = i;
      }
      if (method == HostMethod::EndExport && nEnd < 0) nEnd = i;
    }
    EXPECT_LT(nBegin, nFirstFetch);
    EXPECT_LT(nLastFetch, nEnd);
    EXPECT_EQ(0, calls[nBegin].nArg1);
    EXPECT_NE(calls[nBegin].dwThreadId, calls[nFirstFetch].dwThreadId);
    EXPECT_EQ(calls[nBegin].dwThreadId, calls[nEnd].dwThreadId);
  }
}

// ---- the worker's priority

struct PriorityCase : NamedCase {
  int nBuildMode;
  BOOL bTwoPass;
  BOOL bAppliesSettings;  // the worker takes the pin's priority at its start
  BOOL bReaches;          // SetWorkerPriority changes it while it runs
};

class VideoPinWorkerPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(VideoPinWorkerPriority, ReachesOnlyARunningExportWorker) {
  const PriorityCase& c = GetParam();
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init(WithVideo(c.nBuildMode, kWidth, kHeight, 25.0)));
  rig.Control()->SetTwoPass(c.bTwoPass, 1);
  rig.Control()->SetWorkerPriority(THREAD_PRIORITY_BELOW_NORMAL);
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(rig.BindAndConnect(&pPin));
  ASSERT_EQ(S_OK, rig.Pause());
  // The worker held inside a fetch has recorded itself, if it does; the fetch after the held one
  // shows its priority then. (A call is logged when it returns.)
  rig.Host().Gate().Hold();
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  const int cBefore = rig.Host().Log().Count(CallTo(HostMethod::GetVideoFrame));
  EXPECT_EQ(S_OK, rig.Control()->SetWorkerPriority(THREAD_PRIORITY_ABOVE_NORMAL));
  rig.Host().Gate().Open();
  ASSERT_TRUE(FetchedAtLeast(rig.Host(), HostMethod::GetVideoFrame, cBefore + 2));
  ASSERT_EQ(S_OK, rig.Stop());

  const int nBuilt = c.bAppliesSettings ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL;
  const std::vector<HostCall> calls = rig.Host().Log().Calls(CallTo(HostMethod::GetVideoFrame));
  EXPECT_EQ(nBuilt, calls[cBefore].nThreadPriority);
  EXPECT_EQ(c.bReaches ? THREAD_PRIORITY_ABOVE_NORMAL : nBuilt,
            calls[cBefore + 1].nThreadPriority);
  EXPECT_EQ(S_FALSE, pPin->SetWorkerThreadPriority(THREAD_PRIORITY_LOWEST)) << "no worker now";
}

INSTANTIATE_TEST_SUITE_P(
    Pins, VideoPinWorkerPriority,
    testing::Values(
        PriorityCase{{"Export"}, BuildMode::Export, FALSE, TRUE, TRUE},
        PriorityCase{{"TwoPass"}, BuildMode::Export, TRUE, TRUE, FALSE},
        PriorityCase{{"Playback"}, BuildMode::Playback, FALSE, FALSE, FALSE}),
    CaseName());

}  // namespace
