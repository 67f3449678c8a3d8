/*
 * Builds a splitter filter, a recording sink and a fake host into a small graph that a test can
 * drive and inspect. Init makes the parts; after it, either BindAndConnectFirst connects a pin
 * from the filter's own roster, or MakeProbe builds an audio pin beside it whose worker can be
 * held at a latch. Samples then flow from the host through the pin into the sink, while the
 * filter's notifications land in the event recorder that stands in for its graph. The remaining
 * functions prepare sources, wait with deadlines and reduce logs to values a test can compare.
 */
#include "tests/pins/pin_test_rig.h"

#include <string>

#include "pins/video_output_pin.h"

using vt_test::CFakeTimeline;
using vt_test::HostCall;
using vt_test::HostMethod;

// gtest prints a test parameter through this operator, so a failing row shows its name instead of
// its raw bytes.
std::ostream& operator<<(std::ostream& os, const NamedCase& row) { return os << row.pszName; }

// ---- CEventRecorder

STDMETHODIMP CEventRecorder::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  // IUnknown gets the IFilterGraph base because the recorder has more than one interface derived
  // from it, and COM identity needs the same pointer for every such query.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IFilterGraph)) {
    *ppv = static_cast<IFilterGraph*>(this);
  } else if (IsEqualGUID(riid, IID_IMediaEventSink)) {
    *ppv = static_cast<IMediaEventSink*>(this);
  } else {
    *ppv = NULL;
    return E_NOINTERFACE;
  }
  return S_OK;
}

// The filter may notify from a worker thread while the test reads, so the list is touched only
// under the mutex. The time stamp is taken under it too, which keeps the stamps in list order.
STDMETHODIMP CEventRecorder::Notify(LONG lCode, LONG_PTR lParam1, LONG_PTR lParam2) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_Events.push_back(Event{lCode, lParam1, lParam2, std::chrono::steady_clock::now()});
  }
  // Notifying after the lock is gone spares a woken waiter from blocking on the mutex at once.
  m_changed.notify_all();
  return S_OK;
}

std::vector<CEventRecorder::Event> CEventRecorder::Events() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_Events;
}

// The caller must hold m_mutex. It is split from Count because the predicate in WaitForCount
// already holds that mutex, and locking a std::mutex twice on one thread is undefined.
int CEventRecorder::CountLocked(LONG lCode) const {
  int n = 0;
  for (const Event& event : m_Events) n += event.lCode == lCode ? 1 : 0;
  return n;
}

int CEventRecorder::Count(LONG lCode) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return CountLocked(lCode);
}

// The count covers everything since the recorder was made, so events that came before the call
// satisfy it without waiting. More than nCount is also a success; a test that needs an exact
// number has to check Count afterwards.
testing::AssertionResult CEventRecorder::WaitForCount(LONG lCode, int nCount, DWORD dwMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_changed.wait_for(lock, std::chrono::milliseconds(dwMs),
                         [&] { return CountLocked(lCode) >= nCount; })) {
    return testing::AssertionSuccess();
  }
  // The lock is held again after the wait times out, so the message can count directly.
  return testing::AssertionFailure() << "event " << HResultText(lCode) << " seen "
                                     << CountLocked(lCode) << " times, waited for " << nCount;
}

// ---- CProbedAudioPin

CProbedAudioPin::~CProbedAudioPin() = default;

BOOL CProbedAudioPin::IsSet(const CAMEvent& event) {
  return event.Check();
}

// The events are reset before the latch is armed. Armed first, a worker could slip through an
// opening left from the last release, or its arrival could be wiped out by the reset. This latch
// stays armed for each worker that starts until ReleaseLatch.
void CProbedAudioPin::HoldWorkersAtLatch() {
  m_LatchOpen.Reset();
  m_WorkerAtLatch.Reset();
  m_eLatch.store(LatchAt::WorkerStart);
}

void CProbedAudioPin::HoldNextDeliveryAtLatch() {
  m_LatchOpen.Reset();
  m_WorkerAtLatch.Reset();
  m_eLatch.store(LatchAt::Delivery);
}

testing::AssertionResult CProbedAudioPin::WaitUntilWorkerAtLatch() const {
  if (m_WorkerAtLatch.Wait(kGenerousWaitMs)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no worker reached the latch";
}

testing::AssertionResult CProbedAudioPin::WaitUntilIterationDone() const {
  if (m_hDoneEvent.Wait(kGenerousWaitMs)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "the worker did not end its iteration";
}

// The successful poll leaves the worker at normal priority, so a test about priorities must set
// its own afterwards.
testing::AssertionResult CProbedAudioPin::WaitUntilWorkerRecorded() {
  // No event marks the moment; the priority call reaches a worker only once it is recorded.
  const ULONGLONG ullDeadline = GetTickCount64() + kGenerousWaitMs;
  while (SetWorkerThreadPriority(THREAD_PRIORITY_NORMAL) != S_OK) {
    if (GetTickCount64() > ullDeadline) {
      return testing::AssertionFailure() << "the worker never recorded its thread";
    }
    Sleep(1);
  }
  return testing::AssertionSuccess();
}

void CProbedAudioPin::ReleaseLatch() {
  // Disarming comes first, so workers arriving from now on pass straight by and the event frees
  // the one already waiting. If none waits, the event may stay set, which is why the hold methods
  // reset it.
  m_eLatch.store(LatchAt::Nowhere);
  m_LatchOpen.Set();
}

// Runs on the worker's thread. The worker stays here until ReleaseLatch, with no deadline, so a
// test that holds one must release it before waiting for that thread to end.
void CProbedAudioPin::PassLatch(LatchAt eHere) {
  if (m_eLatch.load() != eHere) return;
  if (eHere == LatchAt::Delivery) m_eLatch.store(LatchAt::Nowhere);  // the next one only
  m_WorkerAtLatch.Set();
  m_LatchOpen.Wait();
}

// The latch comes before any of the base worker's code, so a worker held here has not yet fetched
// anything or recorded its thread.
DWORD CProbedAudioPin::ThreadProc() {
  PassLatch(LatchAt::WorkerStart);
  return CAuidoOutputPin::ThreadProc();
}

// A sample held here has been filled but has not reached the sink.
HRESULT CProbedAudioPin::Deliver(IMediaSample* pSample) {
  PassLatch(LatchAt::Delivery);
  return CAuidoOutputPin::Deliver(pSample);
}

// ---- CPinTestRig

RigSource InMode(int nBuildMode) {
  RigSource source;
  source.nBuildMode = nBuildMode;
  return source;
}

RigSource WithVideo(int nBuildMode, int nWidth, int nHeight, double dFramesPerSecond) {
  RigSource source;
  source.nBuildMode = nBuildMode;
  source.video = {vt_test::MakeVideoStream(nWidth, nHeight, dFramesPerSecond)};
  return source;
}

RigSource WithFormat(const WAVEFORMATEX& wfx) {
  RigSource source;
  source.audio = {wfx};
  return source;
}

CPinTestRig::CPinTestRig() {}

// Also runs after an Init that failed halfway, hence the null checks. The order matters: streaming
// stops, pins disconnect, and only then are the objects let go.
CPinTestRig::~CPinTestRig() {
  // Stopping downstream first frees a worker blocked in a delivery, which stopping the pin would
  // otherwise wait for.
  if (m_pSink) m_pSink->Stop();
  if (m_pProbe) {
    DeactivateProbe();
    m_pProbe->Disconnect();
  }
  if (m_pFilter != NULL) {
    m_pFilter->Stop();
    // A filter does not keep its graph alive by a reference, so it has to leave before the
    // recorder is destroyed.
    m_pFilter->JoinFilterGraph(NULL, NULL);
  }
  if (m_pSink) m_pSink->InputPin()->Disconnect();
  m_pProbe.reset();
  m_pControl.Release();
  m_pSeeking.Release();
  if (m_pFilter != NULL) static_cast<IBaseFilter*>(m_pFilter)->Release();
  m_pFilter = NULL;
  m_pSink.Release();

  // Checked last, when the pins and the sink have given up what they held. Every test that uses a
  // rig gets this check.
  EXPECT_TRUE(m_Host.VerifyReleases());
}

testing::AssertionResult CPinTestRig::Init(const RigSource& source) {
  if (FAILED(m_Com.Result())) return Succeeded(m_Com.Result(), "CoInitializeEx");
  CRecordingSink* pSink = NULL;
  HRESULT hr = CRecordingSink::Create(&pSink);
  if (FAILED(hr)) return Succeeded(hr, "CRecordingSink::Create");
  m_pSink.Attach(pSink);
  // Tests that compare sample contents, such as the audio pattern, need the bytes kept.
  m_pSink->Recorder().SetKeepBytes(TRUE);

  CUnknown* pUnknown = CVantrelSplitter::CreateInstance(NULL, &hr);
  // A null object with a success code still counts as a failure.
  if (pUnknown == NULL || FAILED(hr)) return Succeeded(FAILED(hr) ? hr : E_FAIL, "CreateInstance");
  m_pFilter = static_cast<CVantrelSplitter*>(pUnknown);
  // A base-class COM object starts with a count of zero. This reference is the rig's own, given
  // back in the destructor; without it a passing QueryInterface and Release could delete the
  // filter.
  static_cast<IBaseFilter*>(m_pFilter)->AddRef();
  hr = m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IQuenVantrel)");
  hr = m_pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMediaSeeking)");
  hr = m_pFilter->JoinFilterGraph(&m_Events, L"splitter");
  if (FAILED(hr)) return Succeeded(hr, "JoinFilterGraph");

  m_Formats = source.audio;
  // With no format given there is still one audio stream, so the first entry of source.video is
  // stream 1 unless bVideoStream puts another before it. The list is kept because MakeProbe looks
  // formats up in it.
  if (m_Formats.empty()) m_Formats.push_back(vt_test::MakePcmFormat(48000, 2, 16));
  for (const WAVEFORMATEX& wfx : m_Formats) m_Host.AddStream(vt_test::MakeAudioStream(wfx));
  if (source.bVideoStream) m_Host.AddStream(vt_test::MakeVideoStream(64, 48, 25.0));
  for (const StreamInfo& info : source.video) m_Host.AddStream(info);
  m_Host.SetDurationMs(source.nDurationMs);

  // The source itself is not set yet, so a test can still change settings through the control
  // interface before BindAndConnectFirst does that.
  m_pControl->SetBuildMode(source.nBuildMode);
  m_pControl->SetTimeLimit(source.nTimeLimitMs);
  return testing::AssertionSuccess();
}

// Takes the first match in roster order. A null pmt leaves the type to the pins' negotiation. On
// success the pin still belongs to the filter; on failure *ppPin is left as it was.
testing::AssertionResult CPinTestRig::BindAndConnectFirst(
    const std::function<bool(CBasePin*)>& isWanted, const AM_MEDIA_TYPE* pmt,
    CBasePin** ppPin) {
  HRESULT hr = m_pControl->SetSource(&m_Host);
  if (FAILED(hr)) return Succeeded(hr, "SetSource");
  for (int i = 0; i < m_pFilter->GetPinCount(); ++i) {
    CBasePin* pPin = m_pFilter->GetPin(i);
    if (pPin == NULL || !isWanted(pPin)) continue;
    hr = pPin->Connect(m_pSink->InputPin(), pmt);
    if (FAILED(hr)) return Succeeded(hr, "Connect");
    *ppPin = pPin;
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "the roster has no pin of the class asked for";
}

// The build mode is copied at the moment of the call, so a later change on the filter does not
// reach these args, and a caller may override fields before building a pin. A null pwfx leaves the
// default format.
PinArgs PinArgsFor(CVantrelSplitter& filter, ITimelineSource* pSource, int nStream,
                   const WAVEFORMATEX* pwfx) {
  PinArgs args;
  args.pFilter = &filter;
  args.pLock = filter.FilterLock();
  args.pClock = &filter.Clock();
  args.nBuildMode = filter.Clock().BuildMode();
  args.pSource = pSource;
  args.nStream = nStream;
  if (pwfx != NULL) args.wfx = *pwfx;
  return args;
}

testing::AssertionResult CPinTestRig::MakeProbe(CProbedAudioPin** ppPin, BOOL bConnect,
                                                int nStream, const WAVEFORMATEX* pwfx) {
  HRESULT hr = S_OK;
  // Without pwfx, nStream indexes m_Formats unchecked, so it must name an audio stream. A new
  // probe replaces and destroys the previous one.
  m_pProbe.reset(new CProbedAudioPin(
      PinArgsFor(*m_pFilter, &m_Host, nStream, pwfx != NULL ? pwfx : &m_Formats[nStream]), &hr));
  if (FAILED(hr)) return Succeeded(hr, "CAuidoOutputPin constructor");
  if (bConnect) {
    hr = m_pProbe->Connect(m_pSink->InputPin(), NULL);
    if (FAILED(hr)) return Succeeded(hr, "Connect");
  }
  *ppPin = m_pProbe.get();
  return testing::AssertionSuccess();
}

testing::AssertionResult CPinTestRig::InitProbe(const RigSource& source, CProbedAudioPin** ppPin,
                                                BOOL bConnect) {
  testing::AssertionResult result = Init(source);
  return result ? MakeProbe(ppPin, bConnect) : result;
}

testing::AssertionResult CPinTestRig::StartProbe(const RigSource& source,
                                                 CProbedAudioPin** ppPin) {
  testing::AssertionResult result = InitProbe(source, ppPin);
  return result ? Succeeded(ActivateProbe(), "Active") : result;
}

// The sink has to leave the stopped state before the worker starts, or it could refuse the first
// samples.
HRESULT CPinTestRig::ActivateProbe() {
  HRESULT hr = m_pSink->Pause();
  if (FAILED(hr)) return hr;
  return m_pProbe->Active();
}

HRESULT CPinTestRig::DeactivateProbe() {
  m_pSink->Stop();
  return m_pProbe->Inactive();
}

HRESULT CPinTestRig::Pause() {
  const HRESULT hr = m_pSink->Pause();
  return FAILED(hr) ? hr : m_pFilter->Pause();
}

// As in Pause, the sink goes first, and if it fails the filter is left untouched.
HRESULT CPinTestRig::Run() {
  const HRESULT hr = m_pSink->Run(0);
  return FAILED(hr) ? hr : m_pFilter->Run(0);
}

HRESULT CPinTestRig::Stop() {
  m_pSink->Stop();
  return m_pFilter->Stop();
}

// The position moves between the two flush calls, so samples from before the seek are dropped and
// none from the new position is. The new segment then tells the sink where times start; its stop
// of 100000000 is 10 seconds in 100 ns units. The filter lock keeps state changes out meanwhile.
void CPinTestRig::SeekProbe(REFERENCE_TIME rtStart) {
  CAutoLock lock(m_pFilter->FilterLock());
  m_pProbe->DeliverBeginFlush();
  m_pProbe->SetStartPosition(rtStart);
  m_pProbe->DeliverEndFlush();
  m_pProbe->DeliverNewSegment(rtStart, 100000000, 1.0);
}

RigSource ExportSource(double dFramesPerSecond, int nDurationMs, int nTimeLimitMs) {
  RigSource source = WithVideo(BuildMode::Export, 64, 48, dFramesPerSecond);
  source.nDurationMs = nDurationMs;
  source.nTimeLimitMs = nTimeLimitMs;
  return source;
}

// Expected times come from the index, not from the previous sample, so a gap, repeat or drift
// shows at its first sample. With a length of 400000, sample 2 must run from 800000 to 1200000. An
// empty list passes, so callers check the count as well.
testing::AssertionResult Consecutive(const std::vector<SinkSample>& samples,
                                     REFERENCE_TIME rtLength) {
  for (size_t i = 0; i < samples.size(); ++i) {
    const REFERENCE_TIME rtStart = static_cast<REFERENCE_TIME>(i) * rtLength;
    if (samples[i].rtStart != rtStart || samples[i].rtStop != rtStart + rtLength) {
      return testing::AssertionFailure()
             << "sample " << i << " is " << samples[i].rtStart << " to " << samples[i].rtStop
             << ", not " << rtStart << " to " << rtStart + rtLength;
    }
  }
  return testing::AssertionSuccess();
}

// The source needs at least one entry in video, because the offered types are worked out from the
// first.
testing::AssertionResult BindVideo(CPinTestRig& rig, const RigSource& source, const GUID& subtype,
                                   CVideoPinBase** ppPin,
                                   const std::function<void(CRecordingSink&)>& configure) {
  testing::AssertionResult result = rig.Init(source);
  if (!result) return result;
  // Called once the sink exists but before anything connects, so it can shape what the sink
  // accepts.
  if (configure) configure(rig.Sink());
  const video_format::CVideoStream stream(reinterpret_cast<const BYTE*>(&source.video[0].video));
  for (int i = 0; i < video_format::kOfferedTypeCount; ++i) {
    CMediaType mt;
    if (stream.GetMediaType(i, FALSE, &mt) == S_OK && IsEqualGUID(subtype, *mt.Subtype())) {
      return rig.BindAndConnect(ppPin, &mt);
    }
  }
  return testing::AssertionFailure() << "no such type is offered";
}

// Each row scripts one fault, in the host's fetches or in the sink's answer to the first sample.
// The lambdas outlive this call, so they capture kind by value.
std::vector<WorkerFailureCase> WorkerFailureCases(vt_test::FetchKind kind) {
  using vt_test::FetchOutcome;
  return {
      WorkerFailureCase{{"HostFailsThreeTimes"},
                        [kind](CPinTestRig& rig) {
                          rig.Host().ScriptFetches(kind, FetchOutcome::Fail(E_FAIL), 3);
                        },
                        3, 0, 3},
      WorkerFailureCase{{"HostSucceedsWithoutAnObject"},
                        [kind](CPinTestRig& rig) {
                          rig.Host().ScriptFetches(kind, FetchOutcome::NullObject(), 2);
                        },
                        2, 0, 2},
      WorkerFailureCase{{"DownstreamAnswersSFalse"},
                        [](CPinTestRig& rig) { rig.Recorder().AnswerSample(0, S_FALSE); }, 0, 0,
                        1},
      WorkerFailureCase{{"DownstreamFails"},
                        [](CPinTestRig& rig) { rig.Recorder().AnswerSample(0, E_FAIL); }, 0, 1,
                        1},
      // A running downstream that claims to be stopped is a failure like any other: only a
      // stop in progress excuses a refusal.
      WorkerFailureCase{{"RunningDownstreamClaimsAWrongState"},
                        [](CPinTestRig& rig) { rig.Recorder().AnswerSample(0, VFW_E_WRONG_STATE); },
                        0, 1, 1}};
}

// ---- CBackgroundCall

CBackgroundCall::CBackgroundCall(std::function<HRESULT()> call)
    : m_thread([this, call] {
        // The thread starts inside the initializer list, so m_hr and m_Returned must be
        // constructed before m_thread. The result is stored before the event is set, so whoever
        // sees the call returned reads its final value.
        m_hr.store(call());
        m_Returned.Set();
      }) {}

// Blocks until the call returns, so a test must first release whatever the call is waiting for.
CBackgroundCall::~CBackgroundCall() { m_thread.join(); }

BOOL CBackgroundCall::Returned() const {
  return m_Returned.Check();
}

testing::AssertionResult CBackgroundCall::WaitReturned(DWORD dwMs) const {
  if (m_Returned.Wait(dwMs)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "the call has not returned after " << dwMs << " ms";
}

std::vector<LONGLONG> AudioFetchPositions(CFakeTimeline& host) {
  return FetchTimes(host, HostMethod::GetAudio);
}

// Counts calls from the start of the log. To wait for new ones, take the count first and add to
// it, as in cBefore + 2.
testing::AssertionResult FetchedAtLeast(CFakeTimeline& host, HostMethod method, int nCount) {
  if (host.Log().WaitFor(vt_test::CallTo(method), nCount)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "waited for " << nCount << " "
                                     << vt_test::HostMethodName(method) << " calls:\n"
                                     << host.Log().Dump();
}

// Times come in log order and in the method's own unit: for the second frame at 25 fps, 40 from
// GetVideoFrame but 400000 from GetExportFrame.
std::vector<LONGLONG> FetchTimes(CFakeTimeline& host, HostMethod method) {
  std::vector<LONGLONG> times;
  for (const HostCall& call : host.Log().Calls(vt_test::CallTo(method))) {
    times.push_back(call.llTime);
  }
  return times;
}

std::vector<REFERENCE_TIME> SampleStarts(const std::vector<SinkSample>& samples) {
  std::vector<REFERENCE_TIME> starts;
  for (const SinkSample& sample : samples) starts.push_back(sample.rtStart);
  return starts;
}
