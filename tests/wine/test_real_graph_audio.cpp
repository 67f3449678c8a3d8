// An audio export through the platform's graph manager from start to end: whole streams in every
// mode, pauses and stops in the middle, the host's progress readings and a seek while running.
// The graph's clock is removed except where the renderer's pacing is what keeps the streams
// running while the test acts.
#include <evcode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/param_name.h"
#include "tests/wine/real_graph_fixture.h"

namespace {

using vt_test::MakePcmFormat;

const std::vector<WAVEFORMATEX> kTwoStreams = {MakePcmFormat(48000, 2, 16),
                                               MakePcmFormat(22050, 1, 8)};

struct ModeCase {
  const char* pszName;
  int nBuildMode;
};

const ModeCase kModes[] = {
    {"Playback", BuildMode::Playback},
    {"Export", BuildMode::Export},
};

class RealGraphModeTest : public RealGraphAudioTest,
                          public testing::WithParamInterface<ModeCase> {};

TEST_P(RealGraphModeTest, EveryStreamArrivesWholeThenTheGraphCompletes) {
  ASSERT_NO_FATAL_FAILURE(BuildGraph(kTwoStreams, 3000, GetParam().nBuildMode,
                                     Downstream::GrabberAndNullRenderer, GraphClock::Removed));
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  ExpectEveryStreamWhole();
  for (size_t nStream = 0; nStream < m_Grabbed.size(); ++nStream) {
    for (const TimedBytes& sample : m_Grabbed[nStream]->Samples()) {
      EXPECT_TRUE(sample.bSyncPoint) << "every audio sample is a sync point";
    }
  }
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_FETCH_FAILED));
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_DELIVER_FAILED));
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
}

// Pause comes while the workers are inside a fetch; Run lets them go on. Nothing is lost or sent
// twice, whether the pause holds the workers at their step gates (Export) or only the renderer.
TEST_P(RealGraphModeTest, PauseAndRunInTheMiddleLoseNothing) {
  ASSERT_NO_FATAL_FAILURE(BuildGraph(kTwoStreams, 3000, GetParam().nBuildMode,
                                     Downstream::GrabberAndNullRenderer, GraphClock::Removed));
  m_Host.Gate().Hold();
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Host.Gate().WaitUntilHeld(2));
  for (int nCycle = 0; nCycle < 3; ++nCycle) {
    SCOPED_TRACE("cycle " + std::to_string(nCycle));
    ASSERT_TRUE(StepFetches(2));
    ASSERT_TRUE(Succeeded(m_Graph.Pause(), "IMediaControl::Pause"));
    EXPECT_TRUE(FilterStateIs(State_Paused));
    ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  }
  m_Host.Gate().Open();
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  EXPECT_TRUE(FilterStateIs(State_Running));
  ExpectEveryStreamWhole();
}

INSTANTIATE_TEST_SUITE_P(Modes, RealGraphModeTest, testing::ValuesIn(kModes), NameFromParam());

// The filter's position follows the audio as long as there is no video: after k samples of 200 ms
// it is the start of the k-th, (k - 1) x 200 ms.
TEST_F(RealGraphAudioTest, ProgressAndElapsedTimeFollowTheDeliveredSamples) {
  ASSERT_NO_FATAL_FAILURE(BuildGraph({MakePcmFormat(44100, 2, 16)}, 2000, BuildMode::Export,
                                     Downstream::GrabberAndNullRenderer, GraphClock::Removed));
  m_Host.Gate().Hold();
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Host.Gate().WaitUntilHeld(1));
  EXPECT_TRUE(ProgressIs(0, 0));

  const struct {
    int nFetches;
    int nPercent;
    int nElapsedMs;
  } steps[] = {
      {1, 0, 0},      // the first sample starts at 0
      {4, 40, 800},   // five samples
      {5, 90, 1800},  // all ten
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(StepFetches(step.nFetches));
    EXPECT_TRUE(ProgressIs(step.nPercent, step.nElapsedMs))
        << "after " << m_Grabbed[0]->Count() << " samples";
  }
  m_Host.Gate().Open();
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  EXPECT_EQ(static_cast<size_t>(2000 / kAudioChunkMs), m_Grabbed[0]->Count());
  EXPECT_TRUE(ProgressIs(90, 1800)) << "the end of the stream moves nothing";
}

// With the clock the renderers pace the samples, so the streams are still running when the host
// seeks through the filter: the samples before the seek belong to the old segment, then the new
// one starts at 0 with a discontinuity and carries the timeline from the seek's position on.
TEST_F(RealGraphAudioTest, ASeekWhileRunningStartsANewSegmentAtTheNewPosition) {
  const int nDurationMs = 10000;
  const int nSeekMs = 8000;
  ASSERT_NO_FATAL_FAILURE(BuildGraph(kTwoStreams, nDurationMs, BuildMode::Playback,
                                     Downstream::GrabberAndNullRenderer, GraphClock::Kept));
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  for (const auto& pGrabbed : m_Grabbed) ASSERT_TRUE(pGrabbed->WaitForSamples(3));

  LONGLONG llSeek = VtMsToRefTime(nSeekMs);
  ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&llSeek, AM_SEEKING_AbsolutePositioning, NULL,
                                           AM_SEEKING_NoPositioning));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));

  for (size_t nStream = 0; nStream < m_Grabbed.size(); ++nStream) {
    SCOPED_TRACE("stream " + std::to_string(nStream));
    const std::vector<std::vector<TimedBytes>> segments =
        SplitAtDiscontinuities(StreamSamples(nStream));
    ASSERT_EQ(2u, segments.size()) << "one segment before the seek and one after";
    EXPECT_GE(segments[0].size(), 3u);
    // A chunk on its way when the seek came may still arrive, stamped in the old segment.
    EXPECT_TRUE(
        EachSampleMatchesItsTime(segments[0], static_cast<int>(nStream), m_Formats[nStream], 0));
    EXPECT_TRUE(IsWholeSegment(segments[1], static_cast<int>(nStream), m_Formats[nStream], nSeekMs,
                               nDurationMs));
  }
  // The last samples of the new segment start 200 ms before its end.
  EXPECT_TRUE(
      ProgressIs((nDurationMs - kAudioChunkMs) * 100 / nDurationMs, nDurationMs - kAudioChunkMs));
}

// Stop while the renderer holds a sample, then Run again. The platform's graph seeks its sources
// back to the start when it stops, so every run is a new segment from 0, marked discontinuous,
// and the last run, left alone, delivers the whole stream.
TEST_F(RealGraphAudioTest, EveryRunAfterAStopStartsAgainFromTheBeginning) {
  const int nCycles = 3;
  const int nSamplesPerCycle = 2;
  ASSERT_NO_FATAL_FAILURE(BuildGraph(kTwoStreams, 3000, BuildMode::Playback,
                                     Downstream::RecordingSink, GraphClock::Removed));
  for (const auto& pSink : m_Sinks) pSink->Recorder().SetHold(TRUE);
  for (int nCycle = 0; nCycle < nCycles; ++nCycle) {
    SCOPED_TRACE("cycle " + std::to_string(nCycle));
    for (const auto& pSink : m_Sinks) pSink->Recorder().ReleaseHeld(nSamplesPerCycle);
    ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
    for (const auto& pSink : m_Sinks) {
      ASSERT_TRUE(pSink->Recorder().WaitForAccepted(nSamplesPerCycle * (nCycle + 1)));
      ASSERT_TRUE(pSink->Recorder().WaitForWaitingReceives(1));
    }
    ASSERT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
    EXPECT_TRUE(FilterStateIs(State_Stopped));
  }
  for (const auto& pSink : m_Sinks) pSink->Recorder().SetHold(FALSE);
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));

  for (size_t nStream = 0; nStream < m_Sinks.size(); ++nStream) {
    SCOPED_TRACE("stream " + std::to_string(nStream));
    const std::vector<std::vector<TimedBytes>> runs =
        SplitAtDiscontinuities(StreamSamples(nStream));
    ASSERT_EQ(static_cast<size_t>(nCycles + 1), runs.size());
    for (int nRun = 0; nRun < nCycles; ++nRun) {
      EXPECT_TRUE(IsWholeSegment(runs[nRun], static_cast<int>(nStream), m_Formats[nStream], 0,
                                 nSamplesPerCycle * kAudioChunkMs))
          << "run " << nRun;
    }
    EXPECT_TRUE(IsWholeSegment(runs.back(), static_cast<int>(nStream), m_Formats[nStream], 0,
                               m_nDurationMs));
  }
}

}  // namespace
