#include "tests/reliability/cycle_rig.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

using vt_test::FaceAnswer;
using vt_test::FetchKind;
using vt_test::FetchOutcome;
using vt_test::HostFace;

std::ostream& operator<<(std::ostream& os, const DriverKind& driver) {
  return os << driver.pszName;
}

namespace vt_cycle {

namespace {

// No single step may take longer: the seek's bounded waits are 1.1 s per pin at the most, and a
// graph passes a seek to each sink in turn.
const auto kStepBound = std::chrono::seconds(30);

// A YV12 type with rows of lStride pixels in that order, as a renderer proposes one (the pins
// connect in YV12, the first type they offer).
CMediaType RowsProposal(LONG lStride, LONG lBiHeight) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_YV12);
  mt.SetFormatType(&FORMAT_VideoInfo2);
  BYTE* pBlock = mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2));
  if (pBlock == NULL) return mt;
  memset(pBlock, 0, sizeof(VIDEOINFOHEADER2));
  BITMAPINFOHEADER& bmi = reinterpret_cast<VIDEOINFOHEADER2*>(pBlock)->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = lStride;
  bmi.biHeight = lBiHeight;
  bmi.biPlanes = 1;
  bmi.biBitCount = 12;
  bmi.biCompression = MAKEFOURCC('Y', 'V', '1', '2');
  return mt;
}

}  // namespace

// Text that does not start with a number counts as 0, not as nDefault, because atoi reports no
// error.
int EnvInt(const char* pszName, int nDefault) {
  const char* pszValue = std::getenv(pszName);
  return pszValue != NULL && *pszValue != '\0' ? std::atoi(pszValue) : nDefault;
}

int WalkSteps() { return EnvInt("VT_CYCLE_STEPS", 500); }

unsigned WalkSeed(unsigned nOffset) {
  return static_cast<unsigned>(EnvInt("VT_CYCLE_SEED", 20261225)) + nOffset;
}

std::ostream& operator<<(std::ostream& os, const WalkCase& c) {
  return os << c.mode.pszName << " (" << c.driver.pszName << ")";
}

std::vector<WalkCase> EveryMode(const DriverKind& driver) {
  static const ModeCase kModes[] = {{"Playback", BuildMode::Playback, FALSE},
                                    {"Export", BuildMode::Export, FALSE},
                                    {"TwoPass", BuildMode::Export, TRUE},
                                    {"Preview", BuildMode::Preview, FALSE},
                                    {"ForceSync", BuildMode::ForceSync, FALSE},
                                    {"Track", BuildMode::Track, FALSE}};
  std::vector<WalkCase> cases;
  for (const ModeCase& mode : kModes) cases.push_back(WalkCase{mode, driver});
  return cases;
}

// The test framework wants names that are unique within an instantiation and made of letters,
// digits or underscores. The mode names meet that only while an instantiation holds a single
// driver's cases.
std::string WalkName(const testing::TestParamInfo<WalkCase>& info) {
  return info.param.mode.pszName;
}

CCycleRig::CCycleRig(const ModeCase& mode, const DriverKind& driver, unsigned uSeed)
    : m_Mode(mode),
      m_Random(uSeed),
      m_uSeed(uSeed),
      m_pDriver(driver.pfnMake(uSeed)) {}

CCycleRig::~CCycleRig() {
  if (m_pFilter) TearDown();
}

testing::AssertionResult CCycleRig::SetUp() {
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
  m_pFilter->QueryInterface(IID_IQuenVantrelDiagnostics,
                            reinterpret_cast<void**>(&m_pDiagnostics));
  if (!m_pControl || !m_pDiagnostics) return testing::AssertionFailure() << "no control faces";
  testing::AssertionResult attached = m_pDriver->Attach(m_pFilter);
  if (!attached) return attached;
  m_pControl->SetBuildMode(m_Mode.nBuildMode);
  m_pControl->SetTwoPass(m_Mode.bTwoPass, m_Mode.bTwoPass ? 1 : 0);
  return Bind();
}

testing::AssertionResult CCycleRig::Bind() {
  HRESULT hr = m_pDriver->Rebind([this] { return m_pControl->SetSource(&m_Host); });
  if (FAILED(hr)) return testing::AssertionFailure() << "SetSource " << std::hex << hr;
  m_cHostCallsAtBind = m_Host.Log().Calls().size();
  const int nPins = m_pSplitter->GetPinCount();
  for (int i = 0; i < nPins; ++i) {
    CComRef<CRecordingSink> sink;
    if (FAILED(CRecordingSink::Create(&sink))) return testing::AssertionFailure() << "sink";
    sink->Recorder().SetKeepBytes(m_bKeepBytes);
    if (m_bStingyAllocator) {
      // Samples of kSmallSamples hold a frame at its own rows (and no audio chunk), not the
      // longer rows a proposal may have agreed to; kLargeSamples hold any chunk and frame.
      const LONG kSmallSamples = kFrameWidth * kFrameHeight * 2;
      const LONG kLargeSamples = 40000;
      switch (m_Random() % 4) {
        case 0: sink->GrantBuffers(1024, 1); break;
        case 1: sink->ShrinkSamples(kSmallSamples); break;
        case 2: sink->ShrinkSamples(kLargeSamples); break;
        default: break;
      }
    }
    hr = m_pDriver->Connect(m_pSplitter->GetPin(i), sink);
    // A stingy allocator is refused by the pin: the pin then stays unconnected.
    if (FAILED(hr) && !m_bStingyAllocator) {
      return testing::AssertionFailure() << "Connect pin " << i << ": " << std::hex << hr;
    }
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult CCycleRig::Step(int nStep, const WalkRules& rules) {
  const unsigned uOp = m_Random() % 17;
  std::string strOp;
  std::function<void()> op = ChooseOp(uOp, rules, &strOp);
  CCycleDriver* pDriver = m_pDriver.get();
  const size_t nCallsBefore = m_Host.Log().Size();
  const auto tBefore = std::chrono::steady_clock::now();
  // Each step on a thread of its own, in the multithreaded apartment, as a host's would be.
  std::packaged_task<void()> task([op, pDriver] {
    const HRESULT hrCom = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    op();
    pDriver->CollectEvents();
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
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - tBefore;
  testing::AssertionResult paced = CheckAttemptRate(nCallsBefore, elapsed.count());
  if (!paced) {
    return testing::AssertionFailure()
           << "seed " << m_uSeed << " step " << nStep << " (" << strOp << "): " << paced.message();
  }
  std::vector<CComRef<CRecordingSink>>& sinks = Sinks();
  for (size_t i = 0; i < sinks.size(); ++i) {
    const std::vector<std::string> violations = sinks[i]->Recorder().Violations();
    if (!violations.empty()) {
      return testing::AssertionFailure() << "seed " << m_uSeed << " step " << nStep << " ("
                                         << strOp << "): sink " << i << ": "
                                         << violations.front();
    }
  }
  ++m_OpCounts[strOp];
  return testing::AssertionSuccess();
}

testing::AssertionResult CCycleRig::CheckAttemptRate(size_t nFirst, double dElapsedMs) {
  // Per stream: the position of its last fetch and how many fetches in a row asked for it. The
  // host's frame queue chooses its own frames, so its fetches say nothing of a position.
  struct Run {
    vt_test::HostMethod method;
    LONGLONG llTime;
    int nCount;
  };
  std::map<int, Run> runs;
  int nMost = 0;
  for (const vt_test::HostCall& call : m_Host.Log().CallsFrom(nFirst)) {
    if (!vt_test::IsFetch(call.method) || call.method == vt_test::HostMethod::GetQueuedFrame) {
      continue;
    }
    auto found = runs.find(call.nStream);
    if (found != runs.end() && found->second.method == call.method &&
        found->second.llTime == call.llTime) {
      ++found->second.nCount;
    } else {
      runs[call.nStream] = Run{call.method, call.llTime, 1};
      found = runs.find(call.nStream);
    }
    nMost = std::max(nMost, found->second.nCount);
  }
  if (nMost > m_nMostAttempts) {
    m_nMostAttempts = nMost;
    m_dMostAttemptsMs = dElapsedMs;
  }
  if (nMost <= kAttemptBurst + kAttemptsPerMs * dElapsedMs) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << nMost << " attempts at one position in " << dElapsedMs << " ms";
}

void CCycleRig::Stop() {
  ClearFaults();
  m_pDriver->Stop();
}

// Resets the gate, the sinks' answers and their holds; fetch outcomes scripted by a HostFault step
// are not withdrawn here.
void CCycleRig::ClearFaults() {
  m_Host.Gate().Open();
  for (auto& sink : Sinks()) {
    sink->Recorder().AnswerFromNow(S_OK);
    sink->Recorder().SetHold(FALSE);
  }
}

void CCycleRig::TearDown() {
  Stop();
  EXPECT_TRUE(CheckCounters());
  m_pDriver->Detach();
  m_pDiagnostics.Release();
  m_pControl.Release();
  m_pFilter.Release();
  m_pSplitter = NULL;
}

testing::AssertionResult CCycleRig::VerifyNothingLeft() {
  if (!m_Host.VerifyReleases()) {
    return testing::AssertionFailure() << "host objects: " << m_Host.Log().Dump();
  }
  const LONG lObjects = CBaseObject::ObjectsActive();
  if (lObjects != m_lObjectsBefore) {
    return testing::AssertionFailure() << lObjects - m_lObjectsBefore << " kit objects left";
  }
  return testing::AssertionSuccess();
}

namespace {

// The counters a walk adds up (the times are not).
void AddCounters(const VtPinCounters& c, VtPinCounters* pSum) {
  pSum->llSamplesDelivered += c.llSamplesDelivered;
  pSum->llSamplesRefused += c.llSamplesRefused;
  pSum->llEndOfStreams += c.llEndOfStreams;
  pSum->llFetches += c.llFetches;
  pSum->llFetchFailures += c.llFetchFailures;
  pSum->llFetchesEmpty += c.llFetchesEmpty;
  pSum->llDeliveryFailures += c.llDeliveryFailures;
  pSum->llReleasedUndelivered += c.llReleasedUndelivered;
  pSum->llFramesSkippedLate += c.llFramesSkippedLate;
  pSum->llQueryAcceptAccepted += c.llQueryAcceptAccepted;
  pSum->llQueryAcceptRefused += c.llQueryAcceptRefused;
}

// Whether a pin of this kind raises VT_EC_FETCH_FAILED and VT_EC_DELIVER_FAILED: the audio pins
// always, the video pins of Playback and Export (one pass or two); preview, force-sync and
// track pins never.
bool RaisesGraphEvents(int nBuildMode, const VtPinCounters& c) {
  if (c.nStream < 0) return false;
  if (!c.bVideo) return true;
  return nBuildMode == BuildMode::Playback || nBuildMode == BuildMode::Export;
}

}  // namespace

testing::AssertionResult CCycleRig::CheckCounters() {
  int nPins = 0;
  if (FAILED(m_pDiagnostics->GetDiagnosticPinCount(&nPins))) {
    return testing::AssertionFailure() << "GetDiagnosticPinCount";
  }
  std::vector<CComRef<CRecordingSink>>& sinks = Sinks();
  const std::vector<vt_test::HostCall> calls = m_Host.Log().Calls();
  for (int nPin = 0; nPin < nPins; ++nPin) {
    VtPinCounters c = {};
    c.cbSize = sizeof(c);
    if (FAILED(m_pDiagnostics->GetPinCounters(nPin, &c))) {
      return testing::AssertionFailure() << "GetPinCounters " << nPin;
    }
    LONGLONG llFetches = 0, llFailed = 0, llEmpty = 0;
    for (size_t i = m_cHostCallsAtBind; i < calls.size(); ++i) {
      const vt_test::HostCall& call = calls[i];
      if (!vt_test::IsFetch(call.method) || call.nStream != c.nStream) continue;
      ++llFetches;
      if (FAILED(call.hr) && call.hr != VT_E_END_OF_SOURCE) ++llFailed;
      if (SUCCEEDED(call.hr) && call.nResultObject == 0) ++llEmpty;
    }
    LONGLONG llReceived = 0, llAccepted = 0, llEnds = 0;
    if (static_cast<size_t>(nPin) < sinks.size()) {
      const CSinkRecorder& sink = sinks[nPin]->Recorder();
      llReceived = static_cast<LONGLONG>(sink.Samples().size());
      llAccepted = static_cast<LONGLONG>(sink.Accepted().size());
      llEnds = sink.Count(SinkEventKind::EndOfStream);
    }
    const struct {
      const char* pszWhat;
      LONGLONG llCounted;
      LONGLONG llSeen;
    } checks[] = {
        {"samples delivered vs the sink's accepted", c.llSamplesDelivered, llAccepted},
        {"samples refused vs the sink's other answers", c.llSamplesRefused,
         llReceived - llAccepted},
        {"end-of-streams vs the sink's", c.llEndOfStreams, llEnds},
        {"fetches vs the host's log", c.llFetches, llFetches},
        {"fetch failures vs the host's log", c.llFetchFailures, llFailed},
        {"empty fetches vs the host's log", c.llFetchesEmpty, llEmpty},
    };
    for (const auto& check : checks) {
      if (check.llCounted != check.llSeen) {
        return testing::AssertionFailure() << "seed " << m_uSeed << " pin " << nPin << ": "
                                           << check.pszWhat << ": " << check.llCounted
                                           << " counted, " << check.llSeen << " seen";
      }
    }
    AddCounters(c, &m_Totals);
    if (RaisesGraphEvents(m_Mode.nBuildMode, c)) AddCounters(c, &m_EventTotals);
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult CCycleRig::CheckEventsAgainstCounters() {
  const std::map<LONG, LONG> counts = m_pDriver->EventCounts();
  auto count = [&counts](LONG lCode) -> LONGLONG {
    const auto found = counts.find(lCode);
    return found == counts.end() ? 0 : found->second;
  };
  // A fetch that fails while its segment has ended (the worker polls the end) or past the time
  // limit is counted but raises no event.
  const LONGLONG llFetchEvents = m_EventTotals.llFetchFailures + m_EventTotals.llFetchesEmpty;
  if (count(VT_EC_FETCH_FAILED) > llFetchEvents) {
    return testing::AssertionFailure() << count(VT_EC_FETCH_FAILED)
                                       << " fetch-failure events, more than the counters' "
                                       << llFetchEvents;
  }
  if (count(VT_EC_DELIVER_FAILED) != m_EventTotals.llDeliveryFailures) {
    return testing::AssertionFailure() << count(VT_EC_DELIVER_FAILED)
                                       << " delivery-failure events, the counters say "
                                       << m_EventTotals.llDeliveryFailures;
  }
  return testing::AssertionSuccess();
}

std::string CCycleRig::Summary() {
  std::ostringstream os;
  os << "seed " << m_uSeed << ":";
  for (const auto& op : m_OpCounts) os << " " << op.first << " " << op.second;
  os << "; events:";
  for (const auto& event : m_pDriver->EventCounts()) {
    os << " 0x" << std::hex << static_cast<ULONG>(event.first) << std::dec << " " << event.second;
  }
  const VtPinCounters& t = m_Totals;
  os << "; counters: delivered " << t.llSamplesDelivered << " refused " << t.llSamplesRefused
     << " ends " << t.llEndOfStreams << " fetches " << t.llFetches << " fetch-failed "
     << t.llFetchFailures << " empty " << t.llFetchesEmpty << " delivery-failed "
     << t.llDeliveryFailures << " released-undelivered " << t.llReleasedUndelivered
     << " skipped-late " << t.llFramesSkippedLate << " proposals " << t.llQueryAcceptAccepted
     << "/" << t.llQueryAcceptRefused;
  os << "; most attempts at one position in a step: " << m_nMostAttempts << " in "
     << static_cast<int>(m_dMostAttemptsMs + 0.5) << " ms";
  const std::string choices = m_pDriver->Choices();
  if (!choices.empty()) os << "; " << choices;
  return os.str();
}

LONG CCycleRig::Aborts() {
  const std::map<LONG, LONG> counts = m_pDriver->EventCounts();
  const auto aborts = counts.find(EC_ERRORABORT);
  return aborts == counts.end() ? 0 : aborts->second;
}

std::function<void()> CCycleRig::ChooseOp(unsigned uOp, const WalkRules& rules,
                                          std::string* pName) {
  const bool bSeeks = rules.bSeeks, bFaults = rules.bFaults;
  const int nArg = static_cast<int>(m_Random() % 1000);
  std::vector<CComRef<CRecordingSink>>& sinks = Sinks();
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
      // A walk without seeks makes no stop that would seek.
      if (!bSeeks && m_pDriver->StopSeeks()) break;
      return named("Stop", [this] { Stop(); });
    case 5:
      if (!bSeeks) break;
      // A track-mode pin never fetches, so each seek spends its whole bounded wait (1 s) on
      // every track pin: fewer of them keep the walk short.
      if (m_Mode.nBuildMode == BuildMode::Track && nArg % 10 != 0) break;
      return named("SetPositions", [this, nArg] {
        m_pDriver->Seek(static_cast<REFERENCE_TIME>(nArg) * (kDurationMs + 200) * 10);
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
        if (!m_pDriver->IsStopped()) return;
        Stop();
        EXPECT_TRUE(CheckCounters());
        EXPECT_TRUE(Bind());
      });
    case 9:
    case 10:
      if (!bFaults) break;
      return named("HostFault", [this, nArg, bSeeks] {
        // An early end of source holds until a stop or a seek starts the segment again: a walk
        // without seeks may meet it in its final run and never see the rest of the timeline.
        static const FetchOutcome kFaults[] = {FetchOutcome::Fail(E_FAIL),
                                               FetchOutcome::NullObject(),
                                               FetchOutcome::Fail(VT_E_END_OF_SOURCE)};
        const int nFaults = bSeeks ? 3 : 2;
        const FetchKind kind = (nArg & 1) ? FetchKind::Audio : FetchKind::Video;
        m_Host.ScriptFetches(kind, kFaults[nArg % nFaults], 1 + nArg % 4);
      });
    case 11:
      if (!bFaults) break;
      // A slow host: fetches wait until the next step lets them go.
      return named("HoldHost", [this] { m_Host.Gate().Hold(); });
    case 12:
      return named("OpenHost", [this] { m_Host.Gate().Open(); });
    case 13:
      if (!bFaults || sinks.empty()) break;
      return named("DownstreamFault", [&sinks, nArg] {
        static const HRESULT kAnswers[] = {S_FALSE, E_FAIL, VFW_E_WRONG_STATE};
        sinks[nArg % sinks.size()]->Recorder().AnswerFromNow(kAnswers[nArg % 3]);
      });
    case 14:
      if (!bFaults || sinks.empty()) break;
      // A Receive that blocks until a flush, a release or the sink's stop.
      return named("DownstreamHold", [&sinks, nArg] {
        sinks[nArg % sinks.size()]->Recorder().SetHold(TRUE);
      });
    case 15:
      if (!bFaults || sinks.empty()) break;
      // A renderer asks for other rows: the frame's own, longer ones that the granted buffer
      // holds (not always the sink's samples), or ones it does not hold. An audio pin refuses.
      return named("ProposeRows", [&sinks, nArg] {
        static const LONG kStrides[] = {kFrameWidth, kFrameWidth * 2, kFrameWidth * 8};
        sinks[nArg % sinks.size()]->ProposeMediaType(
            RowsProposal(kStrides[(nArg / 2) % 3], (nArg & 1) ? -kFrameHeight : kFrameHeight));
      });
    default:
      break;
  }
  return named("ClearFaults", [this] { ClearFaults(); });
}

}  // namespace vt_cycle
