// State cycling with faults: every build mode of the filter, with an audio and a video stream
// (track items in Track mode), driven through seeded random sequences of state changes, seeks,
// setting changes and rebinds while host and downstream faults come and go. Whatever happens, no
// call hangs (each step is bounded), the sinks see a well-formed stream, and every host object
// and COM object is given back exactly once. In Export mode without seeks every frame and every
// audio byte of the timeline reaches the sinks exactly once, in order, stamped right.
//
// VT_CYCLE_STEPS sets the steps per mode (500 by default; the long run uses 10000) and
// VT_CYCLE_SEED the first seed. A failure names the seed and the step, so that it can be replayed.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filter/vantrel_splitter.h"
#include "tests/support/fake_timeline.h"
#include "tests/support/filter_graph_stub.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/recording_sink.h"

using vt_test::CFakeTimeline;
using vt_test::FaceAnswer;
using vt_test::FetchKind;
using vt_test::FetchOutcome;
using vt_test::HostFace;

namespace {

const int kDurationMs = 1200;
const int kFrameWidth = 64;
const int kFrameHeight = 48;
const double kFramesPerSecond = 25.0;
const REFERENCE_TIME kFrameLength = 400000;
// No single step may take longer: the seek's bounded waits are 1.1 s per pin at the most.
const auto kStepBound = std::chrono::seconds(30);

int EnvInt(const char* pszName, int nDefault) {
  const char* pszValue = std::getenv(pszName);
  return pszValue != NULL && *pszValue != '\0' ? std::atoi(pszValue) : nDefault;
}

// A graph as far as the filter can tell: it takes the workers' events and counts them.
class CCountingEventSink : public CFilterGraphStub, public IMediaEventSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterGraph)) {
      *ppv = static_cast<IFilterGraph*>(this);
    } else if (IsEqualIID(riid, IID_IMediaEventSink)) {
      *ppv = static_cast<IMediaEventSink*>(this);
    } else {
      *ppv = NULL;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Notify(LONG lCode, LONG_PTR, LONG_PTR) override {
    if (lCode == EC_ERRORABORT) m_cAborts.fetch_add(1);
    m_cEvents.fetch_add(1);
    return S_OK;
  }
  LONG Aborts() const { return m_cAborts.load(); }

 private:
  std::atomic<LONG> m_cEvents{0};
  std::atomic<LONG> m_cAborts{0};
};

// What a random walk may do besides state changes and settings.
struct WalkRules {
  bool bSeeks;    // SetPositions, SetForceSeek
  bool bFaults;   // host and downstream faults
  bool bRebinds;  // SetSource while stopped, and a time limit that a rebind would take up
};

struct ModeCase {
  const char* pszName;
  int nBuildMode;
  BOOL bTwoPass;
};

std::ostream& operator<<(std::ostream& os, const ModeCase& c) { return os << c.pszName; }

// One filter, its host, its sinks, and the random walk over them.
class CCycleRig {
 public:
  CCycleRig(const ModeCase& mode, unsigned uSeed) : m_Mode(mode), m_Random(uSeed), m_uSeed(uSeed) {}

  ~CCycleRig() {
    if (m_pFilter) TearDown();
  }

  testing::AssertionResult SetUp() {
    if (FAILED(m_Com.Result())) return testing::AssertionFailure() << "no COM";
    m_lObjectsBefore = CBaseObject::ObjectsActive();
    if (m_Mode.nBuildMode == BuildMode::Track) {
      m_Host.SetFace(HostFace::TrackCollection, FaceAnswer::Present);
      m_Host.AddTrackItem(0);
    }
    m_Host.AddStream(vt_test::MakeAudioStream(vt_test::MakePcmFormat(48000, 2, 16)));
    m_Host.AddStream(vt_test::MakeVideoStream(kFrameWidth, kFrameHeight, kFramesPerSecond));
    m_Host.SetDurationMs(kDurationMs);

    HRESULT hr = E_UNEXPECTED;
    CUnknown* pUnknown = CVantrelSplitter::CreateInstance(NULL, &hr);
    if (pUnknown == NULL || FAILED(hr)) return testing::AssertionFailure() << "CreateInstance";
    m_pSplitter = static_cast<CVantrelSplitter*>(pUnknown);
    pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_pFilter));
    m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl));
    m_pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking));
    m_pFilter->JoinFilterGraph(&m_Events, L"source");
    m_pControl->SetBuildMode(m_Mode.nBuildMode);
    m_pControl->SetTwoPass(m_Mode.bTwoPass, m_Mode.bTwoPass ? 1 : 0);
    return Bind();
  }

  // Rebinds the source (stopped) and connects every pin to a sink of its own.
  testing::AssertionResult Bind() {
    for (CComRef<CRecordingSink>& sink : m_Sinks) sink->Stop();
    HRESULT hr = m_pControl->SetSource(&m_Host);
    if (FAILED(hr)) return testing::AssertionFailure() << "SetSource " << std::hex << hr;
    m_Sinks.clear();
    const int nPins = m_pSplitter->GetPinCount();
    for (int i = 0; i < nPins; ++i) {
      CComRef<CRecordingSink> sink;
      if (FAILED(CRecordingSink::Create(&sink))) return testing::AssertionFailure() << "sink";
      sink->Recorder().SetKeepBytes(m_bKeepBytes);
      if (m_bStingyAllocator && (m_Random() % 2) == 0) sink->GrantBuffers(1024, 1);
      hr = m_pSplitter->GetPin(i)->Connect(sink->InputPin(), NULL);
      // A stingy allocator is refused by the pin: the pin then stays unconnected.
      if (FAILED(hr) && !m_bStingyAllocator) {
        return testing::AssertionFailure() << "Connect pin " << i << ": " << std::hex << hr;
      }
      m_Sinks.push_back(sink);
    }
    return testing::AssertionSuccess();
  }

  // One step: a random operation, bounded in time.
  testing::AssertionResult Step(int nStep, const WalkRules& rules) {
    const unsigned uOp = m_Random() % 16;
    std::string strOp;
    std::function<void()> op = ChooseOp(uOp, rules, &strOp);
    // Each step on a thread of its own, in the multithreaded apartment, as a host's would be.
    std::packaged_task<void()> task([op] {
      const HRESULT hrCom = CoInitializeEx(NULL, COINIT_MULTITHREADED);
      op();
      if (SUCCEEDED(hrCom)) CoUninitialize();
    });
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(kStepBound) != std::future_status::ready) {
      std::fprintf(stderr, "state cycle: seed %u step %d (%s) did not return; giving up\n",
                   m_uSeed, nStep, strOp.c_str());
      std::fflush(stderr);
      std::abort();  // a hang cannot be recovered from; the seed and step are printed
    }
    worker.join();
    for (size_t i = 0; i < m_Sinks.size(); ++i) {
      const std::vector<std::string> violations = m_Sinks[i]->Recorder().Violations();
      if (!violations.empty()) {
        return testing::AssertionFailure() << "seed " << m_uSeed << " step " << nStep << " ("
                                           << strOp << "): sink " << i << ": "
                                           << violations.front();
      }
    }
    ++m_OpCounts[strOp];
    return testing::AssertionSuccess();
  }

  // Downstream first, then the filter, as a graph does.
  void Pause() {
    for (auto& sink : m_Sinks) sink->Pause();
    m_pFilter->Pause();
  }
  void Run() {
    for (auto& sink : m_Sinks) sink->Run(0);
    m_pFilter->Run(0);
  }
  void Stop() {
    ClearFaults();
    for (auto& sink : m_Sinks) sink->Stop();
    m_pFilter->Stop();
  }

  void ClearFaults() {
    m_Host.Gate().Open();
    for (auto& sink : m_Sinks) {
      sink->Recorder().AnswerFromNow(S_OK);
      sink->Recorder().SetHold(FALSE);
    }
  }

  void TearDown() {
    Stop();
    for (auto& sink : m_Sinks) {
      IPin* pPeer = NULL;
      if (SUCCEEDED(sink->InputPin()->ConnectedTo(&pPeer))) {
        pPeer->Disconnect();
        pPeer->Release();
      }
      sink->InputPin()->Disconnect();
    }
    m_pFilter->JoinFilterGraph(NULL, NULL);
    m_pSeeking.Release();
    m_pControl.Release();
    m_pFilter.Release();
    m_pSplitter = NULL;
    m_Sinks.clear();
  }

  // After TearDown: every host object released once, every kit object gone.
  testing::AssertionResult VerifyNothingLeft() {
    if (!m_Host.VerifyReleases()) {
      return testing::AssertionFailure() << "host objects: " << m_Host.Log().Dump();
    }
    const LONG lObjects = CBaseObject::ObjectsActive();
    if (lObjects != m_lObjectsBefore) {
      return testing::AssertionFailure() << lObjects - m_lObjectsBefore << " kit objects left";
    }
    return testing::AssertionSuccess();
  }

  // One line of what the walk did, by operation, for the log.
  std::string Summary() const {
    std::ostringstream os;
    os << "seed " << m_uSeed << ":";
    for (const auto& op : m_OpCounts) os << " " << op.first << " " << op.second;
    return os.str();
  }

  CFakeTimeline& Host() { return m_Host; }
  std::vector<CComRef<CRecordingSink>>& Sinks() { return m_Sinks; }
  CVantrelSplitter& Splitter() { return *m_pSplitter; }
  LONG Aborts() const { return m_Events.Aborts(); }
  void KeepBytes() { m_bKeepBytes = TRUE; }
  void AllowStingyAllocators() { m_bStingyAllocator = TRUE; }

 private:
  std::function<void()> ChooseOp(unsigned uOp, const WalkRules& rules, std::string* pName) {
    const bool bSeeks = rules.bSeeks, bFaults = rules.bFaults;
    const int nArg = static_cast<int>(m_Random() % 1000);
    auto named = [pName](const char* psz, std::function<void()> fn) {
      *pName = psz;
      return fn;
    };
    switch (uOp) {
      case 0:
      case 1:
        return named("Pause", [this] { Pause(); });
      case 2:
      case 3:
        return named("Run", [this] { Run(); });
      case 4:
        return named("Stop", [this] { Stop(); });
      case 5:
        if (!bSeeks) break;
        // A track-mode pin never fetches, so each seek spends its whole bounded wait (1 s) on
        // every track pin: fewer of them keep the walk short.
        if (m_Mode.nBuildMode == BuildMode::Track && nArg % 10 != 0) break;
        return named("SetPositions", [this, nArg] {
          LONGLONG llCurrent = static_cast<LONGLONG>(nArg) * (kDurationMs + 200) * 10;
          m_pSeeking->SetPositions(&llCurrent, AM_SEEKING_AbsolutePositioning, NULL,
                                   AM_SEEKING_NoPositioning);
        });
      case 6:
        if (!bSeeks) break;
        return named("SetForceSeek", [this, nArg] { m_pControl->SetForceSeek(nArg & 1); });
      case 7:
        return named("Settings", [this, nArg, rules] {
          static const int kPriorities[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_NORMAL,
                                            THREAD_PRIORITY_ABOVE_NORMAL};
          m_pControl->SetWorkerPriority(kPriorities[nArg % 3]);
          m_pControl->SetBackgroundMode(nArg & 1);
          m_pControl->SetExportSourceMode((nArg >> 1) & 1);
          if (rules.bRebinds) m_pControl->SetTimeLimit((nArg & 4) ? kDurationMs / 2 : 0);
          m_pControl->SetOutputSize(kFrameWidth * (1 + (nArg & 1)), kFrameHeight);
        });
      case 8:
        if (!rules.bRebinds) break;
        return named("SetSource", [this] {
          if (State() != State_Stopped) return;
          Stop();
          EXPECT_TRUE(Bind());
        });
      case 9:
      case 10:
        if (!bFaults) break;
        return named("HostFault", [this, nArg] {
          static const FetchOutcome kFaults[] = {
              FetchOutcome::Fail(E_FAIL), FetchOutcome::NullObject(),
              FetchOutcome::Fail(VT_E_END_OF_SOURCE)};
          const FetchKind kind = (nArg & 1) ? FetchKind::Audio : FetchKind::Video;
          m_Host.ScriptFetches(kind, kFaults[nArg % 3], 1 + nArg % 4);
        });
      case 11:
        if (!bFaults) break;
        // A slow host: fetches wait until the next step lets them go.
        return named("HoldHost", [this] { m_Host.Gate().Hold(); });
      case 12:
        return named("OpenHost", [this] { m_Host.Gate().Open(); });
      case 13:
        if (!bFaults || m_Sinks.empty()) break;
        return named("DownstreamFault", [this, nArg] {
          static const HRESULT kAnswers[] = {S_FALSE, E_FAIL, VFW_E_WRONG_STATE};
          m_Sinks[nArg % m_Sinks.size()]->Recorder().AnswerFromNow(kAnswers[nArg % 3]);
        });
      case 14:
        if (!bFaults || m_Sinks.empty()) break;
        // A Receive that blocks until a flush, a release or the sink's stop.
        return named("DownstreamHold", [this, nArg] {
          m_Sinks[nArg % m_Sinks.size()]->Recorder().SetHold(TRUE);
        });
      default:
        break;
    }
    return named("ClearFaults", [this] { ClearFaults(); });
  }

  FILTER_STATE State() {
    FILTER_STATE state = State_Stopped;
    m_pFilter->GetState(0, &state);
    return state;
  }

  const ModeCase m_Mode;
  std::mt19937 m_Random;
  const unsigned m_uSeed;
  CComApartment m_Com;
  CFakeTimeline m_Host;  // outlives the filter, whose pins point to it
  CCountingEventSink m_Events;
  CVantrelSplitter* m_pSplitter = NULL;
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CComRef<IMediaSeeking> m_pSeeking;
  std::vector<CComRef<CRecordingSink>> m_Sinks;
  std::map<std::string, int> m_OpCounts;
  LONG m_lObjectsBefore = 0;
  BOOL m_bKeepBytes = FALSE;
  BOOL m_bStingyAllocator = FALSE;
};

class StateCycle : public testing::TestWithParam<ModeCase> {};

TEST_P(StateCycle, NeverHangsNeverBreaksTheProtocolAndGivesEverythingBack) {
  const int nSteps = EnvInt("VT_CYCLE_STEPS", 500);
  const unsigned uSeed = static_cast<unsigned>(EnvInt("VT_CYCLE_SEED", 20261225)) +
                         static_cast<unsigned>(GetParam().nBuildMode * 7919 + GetParam().bTwoPass);
  SCOPED_TRACE("seed " + std::to_string(uSeed));
  {
    CCycleRig rig(GetParam(), uSeed);
    rig.AllowStingyAllocators();
    ASSERT_TRUE(rig.SetUp());
    for (int nStep = 0; nStep < nSteps; ++nStep) {
      ASSERT_TRUE(rig.Step(nStep, WalkRules{true, true, true}));
    }
    EXPECT_EQ(0, rig.Aborts()) << "a worker met an exception";
    std::printf("walk %s: %d steps, %s\n", GetParam().pszName, nSteps, rig.Summary().c_str());
    rig.TearDown();
    EXPECT_TRUE(rig.VerifyNothingLeft());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StateCycle,
    testing::Values(ModeCase{"Playback", BuildMode::Playback, FALSE},
                    ModeCase{"Export", BuildMode::Export, FALSE},
                    ModeCase{"TwoPass", BuildMode::Export, TRUE},
                    ModeCase{"Preview", BuildMode::Preview, FALSE},
                    ModeCase{"ForceSync", BuildMode::ForceSync, FALSE},
                    ModeCase{"Track", BuildMode::Track, FALSE}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.pszName; });

// The samples a sink accepted since the last new segment (all of them without seeks).
std::vector<SinkSample> AcceptedSamples(CRecordingSink& sink) { return sink.Recorder().Accepted(); }

// Export without seeks, through random holds, stops and faults that all retry: the timeline
// arrives whole, once, in order.
TEST(StateCycleExport, WithoutSeeksEveryFrameAndByteArrivesOnceInOrder) {
  const int nSteps = EnvInt("VT_CYCLE_STEPS", 500) / 5;
  const unsigned uSeed = static_cast<unsigned>(EnvInt("VT_CYCLE_SEED", 20261225)) + 17;
  SCOPED_TRACE("seed " + std::to_string(uSeed));
  CCycleRig rig(ModeCase{"Export", BuildMode::Export, FALSE}, uSeed);
  rig.KeepBytes();
  ASSERT_TRUE(rig.SetUp());
  ASSERT_EQ(2u, rig.Sinks().size());
  for (int nStep = 0; nStep < nSteps; ++nStep) {
    ASSERT_TRUE(rig.Step(nStep, WalkRules{false, true, false}));
  }
  rig.ClearFaults();
  rig.Pause();
  rig.Run();
  for (auto& sink : rig.Sinks()) ASSERT_TRUE(sink->Recorder().WaitForEndOfStream());

  // Audio: abutting samples whose bytes are the stream's, from 0 to the end.
  const WAVEFORMATEX wfx = vt_test::MakePcmFormat(48000, 2, 16);
  LONGLONG llOffset = 0;
  REFERENCE_TIME rtNext = 0;
  for (const SinkSample& sample : AcceptedSamples(*rig.Sinks()[0])) {
    ASSERT_EQ(rtNext, sample.rtStart) << "an audio sample lost or repeated";
    ASSERT_TRUE(vt_test::VerifyAudioPattern(0, llOffset, sample.bytes.data(), sample.bytes.size()));
    llOffset += sample.lActualLength;
    rtNext = sample.rtStop;
  }
  EXPECT_EQ(vt_test::AudioByteOffset(wfx, kDurationMs), llOffset);
  EXPECT_EQ(VtMsToRefTime(kDurationMs), rtNext);

  // Video: one sample per frame, each one frame long, in order.
  const std::vector<SinkSample> frames = AcceptedSamples(*rig.Sinks()[1]);
  const int nFrames = static_cast<int>((VtMsToRefTime(kDurationMs) + kFrameLength - 1) / kFrameLength);
  ASSERT_EQ(static_cast<size_t>(nFrames), frames.size());
  for (int i = 0; i < nFrames; ++i) {
    EXPECT_EQ(i * kFrameLength, frames[i].rtStart) << "frame " << i;
    EXPECT_EQ((i + 1) * kFrameLength, frames[i].rtStop) << "frame " << i;
  }
  EXPECT_EQ(0, rig.Aborts());
  rig.TearDown();
  EXPECT_TRUE(rig.VerifyNothingLeft());
}

}  // namespace
