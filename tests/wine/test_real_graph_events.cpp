// The host's two private graph events, raised by the filter's workers inside the platform's
// graph manager and taken by the host through IMediaEvent::GetEvent.
#include <evcode.h>
#include <gtest/gtest.h>

#include "tests/support/param_name.h"
#include "tests/wine/real_graph_fixture.h"

namespace {

using vt_test::FetchKind;
using vt_test::FetchOutcome;
using vt_test::MakePcmFormat;

// A host fetch that fails is reported to the host through the graph, once per attempt, and
// retried at the same position: the stream still arrives whole.
struct FetchFailureCase {
  const char* pszName;
  FetchOutcome outcome;
  int nTimes;
};

class RealGraphFetchFailureTest : public RealGraphAudioTest,
                                  public testing::WithParamInterface<FetchFailureCase> {};

TEST_P(RealGraphFetchFailureTest, EachFailedFetchRaisesTheEventAndIsRetried) {
  const FetchFailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(BuildGraph({MakePcmFormat(48000, 2, 16)}, 2000, BuildMode::Playback,
                                     Downstream::GrabberAndNullRenderer, GraphClock::Removed));
  m_Host.ScriptFetches(FetchKind::Audio, c.outcome, c.nTimes);
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  GraphEvent event;
  ASSERT_TRUE(m_Graph.WaitForEvent(VT_EC_FETCH_FAILED, kGenerousWaitMs, &event));
  EXPECT_EQ(0, event.lParam1);
  EXPECT_EQ(0, event.lParam2);
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  EXPECT_EQ(static_cast<size_t>(c.nTimes - 1),
            CountEvents(m_Graph.OtherEvents(), VT_EC_FETCH_FAILED));
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_DELIVER_FAILED));
  ExpectEveryStreamWhole();
}

const FetchFailureCase kFetchFailures[] = {
    {"HostFails", FetchOutcome::Fail(E_FAIL), 3},
    {"HostSucceedsWithoutAChunk", FetchOutcome::NullObject(), 1},
};

INSTANTIATE_TEST_SUITE_P(Failures, RealGraphFetchFailureTest, testing::ValuesIn(kFetchFailures),
                         NameFromParam());

// A renderer's refusal: a failure is reported to the host through the graph and the chunk is sent
// again; S_FALSE is no failure and raises nothing, but the chunk is still sent again.
struct RefusalCase {
  const char* pszName;
  HRESULT hrReceive;
  size_t cEvents;
};

class RealGraphRefusalTest : public RealGraphAudioTest,
                             public testing::WithParamInterface<RefusalCase> {};

TEST_P(RealGraphRefusalTest, ARefusedSampleIsSentAgain) {
  const RefusalCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(BuildGraph({MakePcmFormat(48000, 2, 16)}, 2000, BuildMode::Playback,
                                     Downstream::RecordingSink, GraphClock::Removed));
  m_Sinks[0]->Recorder().AnswerSample(2, c.hrReceive);
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  const std::vector<SinkSample> calls = m_Sinks[0]->Recorder().Samples();
  ASSERT_GT(calls.size(), 3u);
  EXPECT_EQ(c.hrReceive, calls[2].hrAnswer);
  EXPECT_EQ(calls[2].rtStart, calls[3].rtStart) << "the refused chunk came again";
  EXPECT_EQ(c.cEvents, CountEvents(m_Graph.OtherEvents(), VT_EC_DELIVER_FAILED));
  for (const GraphEvent& event : m_Graph.OtherEvents()) {
    if (event.lCode != VT_EC_DELIVER_FAILED) continue;
    EXPECT_EQ(0, event.lParam1);
    EXPECT_EQ(0, event.lParam2);
  }
  ExpectEveryStreamWhole();
}

const RefusalCase kRefusals[] = {
    {"Failure", E_FAIL, 1},
    {"WrongState", VFW_E_WRONG_STATE, 1},
    {"StopSending", S_FALSE, 0},
};

INSTANTIATE_TEST_SUITE_P(Answers, RealGraphRefusalTest, testing::ValuesIn(kRefusals),
                         NameFromParam());

// An ordinary stop: the graph stops the renderers first, so the sample each pin has on its way
// (held by a renderer that paces the stream, or passed on by the grabber) is refused before the
// filter itself stops. Such refusals are no failures: ten run and stop cycles of two pins raise
// no event.
TEST_F(RealGraphAudioTest, RunAndStopCyclesRaiseNoDeliveryFailure) {
  ASSERT_NO_FATAL_FAILURE(BuildGraph({MakePcmFormat(48000, 2, 16), MakePcmFormat(44100, 1, 16)},
                                     10000, BuildMode::Playback, Downstream::GrabberAndNullRenderer,
                                     GraphClock::Kept));
  for (int nCycle = 0; nCycle < 10; ++nCycle) {
    const int nFetches = m_Host.Log().Count(vt_test::CallTo(vt_test::HostMethod::GetAudio));
    ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
    // Both workers are delivering, and each has a sample the renderer holds until it is due.
    ASSERT_TRUE(m_Host.Log().WaitFor(vt_test::CallTo(vt_test::HostMethod::GetAudio), nFetches + 4));
    ASSERT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  }
  std::vector<GraphEvent> events = m_Graph.OtherEvents();
  for (;;) {
    GraphEvent event = {};
    if (m_Graph.Events()->GetEvent(&event.lCode, &event.lParam1, &event.lParam2, 0) != S_OK) {
      break;
    }
    m_Graph.Events()->FreeEventParams(event.lCode, event.lParam1, event.lParam2);
    events.push_back(event);
  }
  EXPECT_EQ(0u, CountEvents(events, VT_EC_DELIVER_FAILED));
}

}  // namespace
