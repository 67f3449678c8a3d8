// What the audio and the Export video workers do alike, as tables over the pin: in Export the
// filter's Pause from Running holds the worker at its step gate and Run resumes it, with nothing
// of the timeline lost or repeated; and a time limit ends the stream once, after the sample that
// reaches the limit (no limit, 0 or negative: where the timeline ends), while the worker goes on
// polling the host.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pins/export_video_output_pin.h"
#include "tests/pins/pin_test_rig.h"

using vt_test::CallTo;
using vt_test::HostCall;
using vt_test::HostMethod;

namespace {

const int kWidth = 64, kHeight = 48;
const REFERENCE_TIME kMs = 10000;

// The audio stream's samples, back to back from 0, hold its bytes in order up to the end.
void ExpectWholeAudioTimeline(CPinTestRig& rig, int nDurationMs) {
  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  LONGLONG llOffset = 0;
  REFERENCE_TIME rtExpectedStart = 0;
  for (const SinkSample& sample : samples) {
    EXPECT_EQ(rtExpectedStart, sample.rtStart);
    EXPECT_TRUE(vt_test::VerifyAudioPattern(0, llOffset, sample.bytes.data(), sample.bytes.size()));
    llOffset += sample.lActualLength;
    rtExpectedStart = sample.rtStop;
  }
  EXPECT_EQ(VtMsToRefTime(nDurationMs), rtExpectedStart);
}

// ---- Pause and Run through the step gate

struct SteppingPin {
  const char* pszName;
  int nDurationMs;
  std::function<testing::AssertionResult(CPinTestRig&, CTessorOutputPin**)> bind;
  // Every sample of the timeline arrived once, in order.
  std::function<void(CPinTestRig&)> expectWhole;
};

const SteppingPin kSteppingPins[] = {
    {"Audio", 2000,
     [](CPinTestRig& rig, CTessorOutputPin** ppPin) {
       RigSource source = InMode(BuildMode::Export);
       source.nDurationMs = 2000;
       CAuidoOutputPin* pPin = NULL;
       testing::AssertionResult result = rig.InitAndConnect(source, &pPin);
       *ppPin = pPin;
       return result;
     },
     [](CPinTestRig& rig) { ExpectWholeAudioTimeline(rig, 2000); }},
    {"Video", 1000,
     [](CPinTestRig& rig, CTessorOutputPin** ppPin) {
       CExportVideoOutputPin* pPin = NULL;
       testing::AssertionResult result = rig.InitAndConnect(ExportSource(25.0, 1000), &pPin);
       *ppPin = pPin;
       return result;
     },
     [](CPinTestRig& rig) {
       const std::vector<SinkSample> samples = rig.Recorder().Accepted();
       EXPECT_EQ(25u, samples.size());
       EXPECT_TRUE(Consecutive(samples, 400000));
     }},
};

std::ostream& operator<<(std::ostream& os, const SteppingPin& p) { return os << p.pszName; }

class ExportStepping : public testing::TestWithParam<SteppingPin> {};

TEST_P(ExportStepping, PauseFromRunningHoldsAndRunResumesWithTheTimelineOnce) {
  const SteppingPin& p = GetParam();
  CPinTestRig rig;
  CTessorOutputPin* pPin = NULL;
  ASSERT_TRUE(p.bind(rig, &pPin));
  rig.Host().Gate().Hold();
  rig.Host().Gate().Allow(3);
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  ASSERT_EQ(S_OK, rig.Pause());
  FILTER_STATE state = State_Running;
  EXPECT_EQ(S_OK, rig.Filter().GetState(0, &state));
  EXPECT_EQ(State_Paused, state);
  EXPECT_FALSE(pPin->StepGateOpen());
  // The held fetch completes its iteration; the worker then waits at its gate.
  rig.Host().Gate().Open();
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(4));
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  p.expectWhole(rig);
  EXPECT_EQ(1, rig.Recorder().Count(SinkEventKind::EndOfStream));
  EXPECT_TRUE(rig.Recorder().Violations().empty());
  ASSERT_EQ(S_OK, rig.Stop());
}

INSTANTIATE_TEST_SUITE_P(Pins, ExportStepping, testing::ValuesIn(kSteppingPins),
                         [](const testing::TestParamInfo<SteppingPin>& info) {
                           return std::string(info.param.pszName);
                         });

// ---- the time limit

struct LimitCase : NamedCase {
  BOOL bVideo;
  double dFramesPerSecond;  // video
  int nDurationMs;
  int nTimeLimitMs;
  int cSamples;             // delivered before end-of-stream
  REFERENCE_TIME rtSample;  // each sample's length
  int nSampleMs;            // the elapsed time each sample adds
};

class WorkerTimeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(WorkerTimeLimit, EndsTheStreamOnceAfterTheSampleThatReachesIt) {
  const LimitCase& c = GetParam();
  CPinTestRig rig;
  CExportVideoOutputPin* pVideo = NULL;
  if (c.bVideo) {
    ASSERT_TRUE(rig.InitAndConnect(ExportSource(c.dFramesPerSecond, c.nDurationMs, c.nTimeLimitMs),
                                   &pVideo));
  } else {
    RigSource source;
    source.nTimeLimitMs = c.nTimeLimitMs;
    source.nDurationMs = c.nDurationMs;
    CAuidoOutputPin* pAudio = NULL;
    ASSERT_TRUE(rig.InitAndConnect(source, &pAudio));
  }
  const HostMethod fetch = c.bVideo ? HostMethod::GetVideoFrame : HostMethod::GetAudio;
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  // After the end the worker goes on asking the host, delivering nothing.
  const int cEndFetches = rig.Host().Log().Count(CallTo(fetch));
  ASSERT_TRUE(rig.Host().Log().WaitFor(CallTo(fetch), cEndFetches + 3));

  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  ASSERT_EQ(static_cast<size_t>(c.cSamples), samples.size());
  EXPECT_TRUE(Consecutive(samples, c.rtSample));
  EXPECT_EQ(1, rig.Recorder().Count(SinkEventKind::EndOfStream));
  EXPECT_EQ(0, rig.Events().Count(VT_EC_FETCH_FAILED));
  if (c.bVideo) {
    EXPECT_EQ(c.cSamples * c.nSampleMs, pVideo->ElapsedMs());
    EXPECT_EQ(c.cSamples * c.rtSample, pVideo->NextFrameTime());
    if (c.nTimeLimitMs > 0) {
      // The frame fetched at the step that found the limit came and was released undelivered.
      const std::vector<HostCall> fetches = rig.Host().Log().Calls(CallTo(fetch));
      EXPECT_EQ(S_OK, fetches[c.cSamples].hr);
      EXPECT_NE(0, fetches[c.cSamples].nResultObject);
    }
  } else {
    // It polls the position after the last sample.
    EXPECT_EQ(c.cSamples * c.nSampleMs, AudioFetchPositions(rig.Host()).back());
  }
  ASSERT_EQ(S_OK, rig.Stop());
}

INSTANTIATE_TEST_SUITE_P(
    PinsAndLimits, WorkerTimeLimit,
    testing::Values(
        // Audio: 200 ms chunks over a 6000 ms timeline, in Playback mode (the limit applies in
        // every mode).
        LimitCase{{"AudioLimit5000"}, FALSE, 0.0, 6000, 5000, 25, 200 * kMs, 200},
        LimitCase{{"AudioNoLimit"}, FALSE, 0.0, 6000, 0, 30, 200 * kMs, 200},
        LimitCase{{"AudioNegativeLimit"}, FALSE, 0.0, 6000, -1, 30, 200 * kMs, 200},
        // Export video: whole frames at each rate.
        LimitCase{{"VideoFps30Limit1000"}, TRUE, 30.0, 2000, 1000, 31, 333333, 33},
        LimitCase{{"VideoFps24Limit1000"}, TRUE, 24.0, 2000, 1000, 24, 416666, 42},
        LimitCase{{"VideoFps29_97Limit500"}, TRUE, 29.97, 2000, 500, 16, 333667, 33},
        LimitCase{{"VideoFps25Limit1000"}, TRUE, 25.0, 2000, 1000, 25, 400000, 40},
        LimitCase{{"VideoNoLimit"}, TRUE, 25.0, 1000, 0, 25, 400000, 40},
        LimitCase{{"VideoNegativeLimit"}, TRUE, 25.0, 1000, -1, 25, 400000, 40}),
    CaseName());

}  // namespace
