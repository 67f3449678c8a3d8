// The COM object and its state changes: the faces it answers, Pause and Run per build mode.
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/filter/splitter_fixture.h"

using vt_test::FaceAnswer;
using vt_test::HostFace;
using vt_test::MakeVideoStream;

using FilterObjectTest = SplitterTest;

TEST_F(FilterObjectTest, AnswersItsFacesOnOneIdentity) {
  CComRef<IUnknown> pIdentity;
  ASSERT_EQ(S_OK, m_pFilter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)));
  const IID* const faces[] = {&IID_IBaseFilter,  &IID_IMediaFilter,   &IID_IPersist,
                              &IID_IAMovieSetup, &IID_IMediaSeeking, &IID_IQuenVantrel};
  for (const IID* pIid : faces) {
    CComRef<IUnknown> pFace;
    ASSERT_EQ(S_OK, m_pFilter->QueryInterface(*pIid, reinterpret_cast<void**>(&pFace)));
    CComRef<IUnknown> pBack;
    ASSERT_EQ(S_OK, pFace->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pBack)));
    EXPECT_EQ(pIdentity.Get(), pBack.Get());
  }
  void* pv = &pv;
  EXPECT_EQ(E_NOINTERFACE, m_pFilter->QueryInterface(IID_IPin, &pv));
  EXPECT_EQ(nullptr, pv);
  EXPECT_EQ(E_POINTER, m_pSplitter->NonDelegatingQueryInterface(IID_IMediaSeeking, NULL));

  CLSID clsid = GUID_NULL;
  ASSERT_EQ(S_OK, m_pFilter->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualGUID(CLSID_VantrelSplitter, clsid));
  EXPECT_EQ(nullptr, m_pSplitter->GetSetupData());
}

TEST_F(FilterObjectTest, StartsStoppedEmptyAndInPlaybackMode) {
  EXPECT_EQ(State_Stopped, State());
  EXPECT_EQ(0, m_pSplitter->GetPinCount());
  EXPECT_EQ(BuildMode::Playback, m_pSplitter->Clock().BuildMode());
  EXPECT_FALSE(m_pSplitter->Clock().HasVideo());
  int nWidth = -1, nHeight = -1;
  ASSERT_EQ(S_OK, m_pSplitter->GetDisplaySize(&nWidth, &nHeight));
  EXPECT_EQ(0, nWidth);
  EXPECT_EQ(0, nHeight);
}

// ---- Pause and Run per build mode

class StateTest : public SplitterTest {
 protected:
  // A video pin of nMode, connected to a paused sink.
  CTessorOutputPin* BindConnectedVideoPin(int nMode) {
    m_Source.AddStream(MakeVideoStream(320, 240, 25.0));
    EXPECT_EQ(S_OK, Bind(nMode));
    CComRef<CRecordingSink> sink = ConnectSink(0);
    if (!sink) return NULL;
    EXPECT_EQ(S_OK, sink->Pause());
    return Pin(0);
  }
};

TEST_F(StateTest, ExportPauseFromRunningHoldsTheStepGatesOfActivePins) {
  CTessorOutputPin* pPin = BindConnectedVideoPin(BuildMode::Export);
  ASSERT_NE(nullptr, pPin);
  ASSERT_EQ(S_OK, m_pFilter->Pause());
  ASSERT_TRUE(pPin->ThreadExists());
  ASSERT_EQ(S_OK, m_pFilter->Run(0));
  EXPECT_EQ(State_Running, State());
  EXPECT_TRUE(pPin->StepGateOpen());

  EXPECT_EQ(S_OK, m_pFilter->Pause());
  EXPECT_EQ(State_Paused, State());
  EXPECT_FALSE(pPin->StepGateOpen());
  EXPECT_TRUE(pPin->ThreadExists()) << "the pins stay active";

  EXPECT_EQ(S_OK, m_pFilter->Run(0));
  EXPECT_EQ(State_Running, State());
  EXPECT_TRUE(pPin->StepGateOpen());

  EXPECT_EQ(S_OK, m_pFilter->Stop());
  EXPECT_EQ(State_Stopped, State());
  EXPECT_FALSE(pPin->ThreadExists());
}

// The host lets go of a filter that is still paused, with a peer that no longer holds its pin:
// the filter stops its workers before it deletes the pins, instead of deleting a pin under a
// running worker (a hang in the thread's destructor, or worse).
TEST_F(StateTest, TheLastReleaseOfAnActiveFilterStopsItsWorkersFirst) {
  CTessorOutputPin* pPin = BindConnectedVideoPin(BuildMode::Playback);
  ASSERT_NE(nullptr, pPin);
  // The worker waits inside a fetch while the peer lets go, so that no delivery meets the
  // disconnection half done; afterwards its deliveries find no peer.
  m_Source.Gate().Hold();
  ASSERT_EQ(S_OK, m_pFilter->Pause());
  ASSERT_TRUE(pPin->ThreadExists());
  ASSERT_TRUE(m_Source.Gate().WaitUntilHeld(1));
  CComRef<CRecordingSink> sink = m_Sinks.front();
  ASSERT_EQ(S_OK, sink->Stop());
  ASSERT_EQ(S_OK, sink->InputPin()->Disconnect());
  m_Source.Gate().Open();

  m_pSplitter = NULL;
  std::promise<void> released;
  std::future<void> done = released.get_future();
  std::thread releaser([&] {
    m_pSeeking.Release();
    m_pControl.Release();
    m_pFilter.Release();
    released.set_value();
  });
  const bool bReturned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(bReturned) << "the last Release hung";
  if (bReturned) {
    releaser.join();
  } else {
    releaser.detach();  // nothing is left to save; the test program reports the failure
  }
}

TEST_F(StateTest, ExportPauseWithoutConnectedPinsKeepsRunning) {
  m_Source.AddStream(MakeVideoStream(320, 240, 25.0));
  ASSERT_EQ(S_OK, Bind(BuildMode::Export));
  ASSERT_EQ(S_OK, m_pFilter->Run(0));
  ASSERT_EQ(State_Running, State());
  EXPECT_EQ(S_OK, m_pFilter->Pause());
  EXPECT_EQ(State_Running, State());
}

TEST_F(StateTest, PlaybackPausesLikeTheBaseFilter) {
  CTessorOutputPin* pPin = BindConnectedVideoPin(BuildMode::Playback);
  ASSERT_NE(nullptr, pPin);
  ASSERT_EQ(S_OK, m_pFilter->Run(0));
  EXPECT_EQ(State_Running, State());
  ASSERT_TRUE(pPin->ThreadExists()) << "Run from Stopped paused first";
  EXPECT_EQ(S_OK, m_pFilter->Pause());
  EXPECT_EQ(State_Paused, State());
  EXPECT_TRUE(pPin->StepGateOpen()) << "a playback worker has no step gate to hold";
}

TEST_F(StateTest, TrackModeGoesNoFurtherThanPaused) {
  m_Source.SetFace(HostFace::TrackCollection, FaceAnswer::Present);
  m_Source.AddTrackItem(0);
  ASSERT_EQ(S_OK, Bind(BuildMode::Track));
  CComRef<CRecordingSink> sink = ConnectSink(0);
  ASSERT_TRUE(sink);
  ASSERT_EQ(S_OK, sink->Pause());

  EXPECT_EQ(S_OK, m_pFilter->Run(0));
  EXPECT_EQ(State_Stopped, State());
  ASSERT_EQ(S_OK, m_pFilter->Pause());
  EXPECT_EQ(State_Paused, State());
  EXPECT_EQ(S_OK, m_pFilter->Run(0));
  EXPECT_EQ(State_Paused, State());
  EXPECT_EQ(S_OK, m_pFilter->Stop());
  EXPECT_EQ(State_Stopped, State());
  EXPECT_EQ(0, sink->Recorder().Count(SinkEventKind::Sample));
}

// The build mode acts on state changes at once, whatever roster it built.
struct PauseFromRunningRow {
  const char* pszName;
  int nPauseMode;
  FILTER_STATE after;
};

class StatePauseFromRunning : public StateTest,
                              public ::testing::WithParamInterface<PauseFromRunningRow> {};

TEST_P(StatePauseFromRunning, DependsOnTheModeAtTheTime) {
  CTessorOutputPin* pPin = BindConnectedVideoPin(BuildMode::Playback);
  ASSERT_NE(nullptr, pPin);
  ASSERT_EQ(S_OK, m_pFilter->Run(0));
  m_pControl->SetBuildMode(GetParam().nPauseMode);
  EXPECT_EQ(S_OK, m_pFilter->Pause());
  EXPECT_EQ(GetParam().after, State());
  // A playback worker never steps, whatever mode pauses it.
  EXPECT_TRUE(pPin->StepGateOpen());
  EXPECT_EQ(S_OK, m_pFilter->Run(0));
  m_pControl->SetBuildMode(BuildMode::Playback);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StatePauseFromRunning,
    ::testing::Values(PauseFromRunningRow{"Playback", BuildMode::Playback, State_Paused},
                      PauseFromRunningRow{"Preview", BuildMode::Preview, State_Paused},
                      PauseFromRunningRow{"ForceSync", BuildMode::ForceSync, State_Paused},
                      PauseFromRunningRow{"Export", BuildMode::Export, State_Paused},
                      PauseFromRunningRow{"Track", BuildMode::Track, State_Running},
                      PauseFromRunningRow{"OtherMode", 9, State_Running}),
    [](const ::testing::TestParamInfo<PauseFromRunningRow>& info) {
      return std::string(info.param.pszName);
    });
