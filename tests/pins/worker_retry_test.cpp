// The retry every worker makes, as one table over pin kind and failure: whatever fails (the
// host's fetch, a fetch that succeeds without an object, downstream's answer, the frame's copy),
// the worker asks for the same position again until it can deliver it, then moves on. A pin
// that reports to the graph raises one event per failed attempt; the preview and force-sync
// workers tell the graph nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pins/video_force_sync_pin.h"
#include "pins/video_output_pin.h"
#include "pins/video_preview_pin.h"
#include "tests/pins/pin_test_rig.h"

using vt_test::FetchKind;
using vt_test::HostMethod;

namespace {

const int kWidth = 64, kHeight = 48;

// What differs between the workers: how a rig gets one running, where its positions are read,
// and what it tells the graph.
struct RetryPin {
  const char* pszName;
  FetchKind eKind;
  // Binds and connects the pin; then, after the script, starts its worker.
  std::function<testing::AssertionResult(CPinTestRig&)> bind;
  std::function<HRESULT(CPinTestRig&)> start;
  // Stops the worker before the positions are read (video), or leaves it running (audio).
  std::function<void(CPinTestRig&)> stop;
  std::function<std::vector<LONGLONG>(CPinTestRig&)> fetchPositions;
  LONGLONG llSecondPosition;           // the position fetched after the first delivery (ms)
  REFERENCE_TIME rtSecondSampleStart;  // the second sample's start
  BOOL bRaisesGraphEvents;
};

const RetryPin kAudio = {"Audio",
                         FetchKind::Audio,
                         [](CPinTestRig& rig) {
                           CProbedAudioPin* pPin = NULL;
                           return rig.InitProbe(RigSource(), &pPin);
                         },
                         [](CPinTestRig& rig) { return rig.ActivateProbe(); },
                         [](CPinTestRig&) {},
                         [](CPinTestRig& rig) { return AudioFetchPositions(rig.Host()); },
                         200,
                         2000000,
                         TRUE};

std::vector<LONGLONG> VideoFetchTimes(CPinTestRig& rig) {
  return FetchTimes(rig.Host(), HostMethod::GetVideoFrame);
}

RetryPin VideoPin(const char* pszName, BOOL bRaisesGraphEvents,
                  std::function<testing::AssertionResult(CPinTestRig&)> bind) {
  return RetryPin{pszName,
                  FetchKind::Video,
                  std::move(bind),
                  [](CPinTestRig& rig) { return rig.Pause(); },
                  [](CPinTestRig& rig) { ASSERT_EQ(S_OK, rig.Stop()); },
                  VideoFetchTimes,
                  40,
                  400000,
                  bRaisesGraphEvents};
}

const RetryPin kPlayback = VideoPin("Playback", TRUE, [](CPinTestRig& rig) {
  CVideoPinBase* pPin = NULL;
  return BindVideo(rig, WithVideo(BuildMode::Playback, kWidth, kHeight, 25.0), MEDIASUBTYPE_RGB32,
                   &pPin);
});
const RetryPin kPreview = VideoPin("Preview", FALSE, [](CPinTestRig& rig) {
  CVideoPreviewOutputPin* pPin = NULL;
  return rig.InitAndConnect(WithVideo(BuildMode::Preview, kWidth, kHeight, 25.0), &pPin);
});
const RetryPin kForceSync = VideoPin("ForceSync", FALSE, [](CPinTestRig& rig) {
  CVideoForceSyncOutputPin2* pPin = NULL;
  return rig.InitAndConnect(WithVideo(BuildMode::ForceSync, kWidth, kHeight, 25.0), &pPin);
});

struct RetryCase {
  const RetryPin* pPin;
  WorkerFailureCase failure;
};

std::ostream& operator<<(std::ostream& os, const RetryCase& c) {
  return os << c.pPin->pszName << "/" << c.failure.pszName;
}

std::vector<RetryCase> RetryCases() {
  std::vector<RetryCase> cases;
  for (const RetryPin* pPin : {&kAudio, &kPlayback, &kPreview, &kForceSync}) {
    for (const WorkerFailureCase& failure : WorkerFailureCases(pPin->eKind)) {
      cases.push_back({pPin, failure});
    }
  }
  // A frame that fails to write itself into the sample is not delivered as if it had.
  cases.push_back(
      {&kPlayback, WorkerFailureCase{{"TheFrameFailsToCopy"},
                                     [](CPinTestRig& rig) { rig.Host().FailCopies(E_FAIL, 2); },
                                     0,
                                     2,
                                     2}});
  return cases;
}

class WorkerRetry : public testing::TestWithParam<RetryCase> {};

TEST_P(WorkerRetry, FetchesTheSamePositionAgainUntilItIsDelivered) {
  const RetryPin& pin = *GetParam().pPin;
  const WorkerFailureCase& c = GetParam().failure;
  CPinTestRig rig;
  ASSERT_TRUE(pin.bind(rig));
  c.script(rig);
  ASSERT_EQ(S_OK, pin.start(rig));
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(2));
  if (pin.bRaisesGraphEvents) {
    // Counted while running: a stop makes deliveries into a stopped sink fail.
    EXPECT_EQ(c.cFetchFailed, rig.Events().Count(VT_EC_FETCH_FAILED));
    EXPECT_EQ(c.cDeliverFailed, rig.Events().Count(VT_EC_DELIVER_FAILED));
    for (const CEventRecorder::Event& event : rig.Events().Events()) {
      EXPECT_EQ(0, event.lParam1);
      EXPECT_EQ(0, event.lParam2);
    }
  }
  pin.stop(rig);
  if (!pin.bRaisesGraphEvents) {
    EXPECT_TRUE(rig.Events().Events().empty());
  }

  const std::vector<LONGLONG> positions = pin.fetchPositions(rig);
  ASSERT_GT(positions.size(), static_cast<size_t>(c.nRetries + 1));
  for (int i = 0; i <= c.nRetries; ++i) EXPECT_EQ(0, positions[i]) << "fetch " << i;
  EXPECT_EQ(pin.llSecondPosition, positions[c.nRetries + 1]);
  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  EXPECT_EQ(0, samples[0].rtStart);
  EXPECT_EQ(pin.rtSecondSampleStart, samples[1].rtStart);
  if (pin.eKind == FetchKind::Audio) {
    EXPECT_TRUE(
        vt_test::VerifyAudioPattern(0, 0, samples[0].bytes.data(), samples[0].bytes.size()));
  }
  // The failures end nothing: an end-of-stream comes only after the timeline's last sample (a
  // worker left running may get there before the test stops it).
  REFERENCE_TIME rtDelivered = 0;
  for (const SinkEvent& event : rig.Recorder().Events()) {
    if (event.eKind == SinkEventKind::Sample && event.sample.hrAnswer == S_OK) {
      rtDelivered = event.sample.rtStop;
    }
    if (event.eKind == SinkEventKind::EndOfStream) {
      EXPECT_GE(rtDelivered, VtMsToRefTime(RigSource().nDurationMs)) << "an early end";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PinsAndFailures, WorkerRetry, testing::ValuesIn(RetryCases()),
                         [](const testing::TestParamInfo<RetryCase>& info) {
                           return std::string(info.param.pPin->pszName) + "_" +
                                  info.param.failure.pszName;
                         });

}  // namespace
