// CTessorOutputPin: activation, deactivation, the seek hand-shake and the worker's thread handle.
// The worker loop itself is in worker_loop.cpp.
//
// Lock order: the pin lock (the filter's m_Lock), then m_WorkerLock or m_PositionLock. The worker
// takes only those two leaf locks, and nothing is called out of the pin while one is held.
// The one wait the flush makes on the worker (DeliverEndFlush on m_evDeliveryIdle) is bounded and
// waits only for a downstream call that the flush itself makes return.
#include "pins/tessor_output_pin.h"

#include "pins/host_arithmetic.h"
#include "pins/video_format.h"

namespace {

// The fetch the seek waits for after releasing the worker.
const DWORD kNewSegmentFetchWaitMs = 1000;
// A paused worker's iteration, which SetStartPosition waits for.
const DWORD kIterationWaitMs = 100;
// A sample or end-of-stream on its way into a downstream that is flushing, which the flush's end
// waits for: downstream turns it away at once, as a flushing pin must.
const DWORD kDeliveryWaitMs = 1000;

}  // namespace

CTessorOutputPin::CTessorOutputPin(const PinArgs& args, HRESULT* phr, LPCWSTR pName)
    : CAMThread(),
      CBaseOutputPin(NULL, args.pFilter, args.pLock, phr, pName),
      m_pClock(args.pClock),
      m_pTrace(args.pTrace),
      m_pSource(args.pSource),
      m_hRunEvent(TRUE, phr),
      m_hDoneEvent(TRUE, phr),
      m_hFetchEvent(TRUE, phr),
      m_nStream(args.nStream),
      m_nElapsedMs(0),
      m_rtStart(0),
      m_bDiscontinuity(FALSE),
      m_bExit(FALSE),
      m_nMode(args.nBuildMode),
      m_bFlushing(FALSE),
      m_PositionWriter(args.pClock),
      m_nSeekCount(0),
      m_hStepEvent(TRUE, phr),
      m_evWorkerStarted(TRUE, phr),
      m_evDeliveryIdle(TRUE, phr),
      m_bBackground(args.settings.bBackground),
      m_nPriority(args.settings.nPriority),
      m_nTimeLimitMs(args.settings.nTimeLimitMs),
      m_bExportSource(FALSE),
      m_cbGrantedBuffer(0),
      m_nDiagnosticIndex(-1),
      m_pLentSeeking(args.pSeeking),
      m_Seeking(GetOwner(), args.pSeeking),
      m_hWorker(NULL) {
  m_evDeliveryIdle.Set();
}

// The events close in reverse declaration order (step, fetch, done, run), then the pin and the
// thread parts. A worker has already withdrawn its handle when it ended.
CTessorOutputPin::~CTessorOutputPin() { WithdrawWorkerThread(); }

HRESULT CTessorOutputPin::SetStartPosition(REFERENCE_TIME rtStart) { return VT_E_NOT_READY; }

STDMETHODIMP CTessorOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (m_pLentSeeking != NULL) {
    if (IsEqualIID(riid, IID_IMediaSeeking)) {
      return GetInterface(static_cast<IMediaSeeking*>(&m_Seeking), ppv);
    }
    if (IsEqualIID(riid, IID_IMediaPosition)) {
      return GetInterface(static_cast<IMediaPosition*>(&m_Seeking), ppv);
    }
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTessorOutputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  const HRESULT hr = CBaseOutputPin::QueryAccept(pmt);
  return CountProposal(pmt, hr, L"not a type of this stream");
}

HRESULT CTessorOutputPin::CountProposal(const AM_MEDIA_TYPE* pmt, HRESULT hr,
                                        const WCHAR* pszReason) {
  m_Counters.CountQueryAccept(hr == S_OK);
  const int nLevel = hr == S_OK ? VtTraceLevel::Info : VtTraceLevel::Warning;
  if (TraceEnabled(nLevel, VtTraceCategory::QueryAccept)) {
    BITMAPINFOHEADER bmi = {};  // the rows proposed, when the type is a video one
    if (pmt != NULL) video_format::ReadBitmapHeader(pmt, &bmi);
    Trace(nLevel, VtTraceCategory::QueryAccept,
          hr == S_OK ? L"proposal accepted" : pszReason, hr, hr == S_OK ? 1 : 0, bmi.biWidth,
          bmi.biHeight, 0, pmt != NULL ? &pmt->subtype : NULL);
  }
  return hr;
}

HRESULT CTessorOutputPin::CompleteConnect(IPin* pReceivePin) {
  const HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
  if (!TraceEnabled(VtTraceLevel::Warning, VtTraceCategory::Connection)) return hr;
  if (FAILED(hr)) {
    Trace(VtTraceLevel::Warning, VtTraceCategory::Connection, L"connection refused", hr);
    return hr;
  }
  ALLOCATOR_PROPERTIES props = {};
  if (m_pAllocator != NULL) m_pAllocator->GetProperties(&props);
  Trace(VtTraceLevel::Info, VtTraceCategory::Connection, L"connected", hr, props.cBuffers,
        props.cbBuffer, props.cbAlign, props.cbPrefix, m_mt.Subtype());
  return hr;
}

// Disconnecting forgets the grant.
HRESULT CTessorOutputPin::BreakConnect() {
  m_cbGrantedBuffer.store(0);
  Trace(VtTraceLevel::Info, VtTraceCategory::Connection, L"disconnected");
  return CBaseOutputPin::BreakConnect();
}

void CTessorOutputPin::GetCounters(VtPinCounters* pCounters) const {
  pCounters->nPin = m_nDiagnosticIndex.load(std::memory_order_relaxed);
  pCounters->nStream = m_nStream;
  pCounters->bVideo = IsAudio() ? 0 : 1;
  m_Counters.Snapshot(pCounters);
}

// Going up: the allocator is committed, then the worker starts and Active waits for its start
// signal. Nothing is left committed when the worker cannot be started.
HRESULT CTessorOutputPin::Active() {
  CAutoLock lock(m_pLock);
  const HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (IsConnected()) {
    const HRESULT hrStart = StartWorkerLocked();
    if (FAILED(hrStart)) {
      CBaseOutputPin::Inactive();
      return hrStart;
    }
  }
  return hr;
}

// Going down: the worker ends, the allocator is decommitted. The graph has stopped downstream
// first, so a worker blocked in delivery returns.
HRESULT CTessorOutputPin::Inactive() {
  CAutoLock lock(m_pLock);
  EndWorkerLocked();
  return CBaseOutputPin::Inactive();
}

HRESULT CTessorOutputPin::Run(REFERENCE_TIME tStart) { return S_OK; }

// The gates are opened here, before the thread exists, and the worker only signals that it runs:
// a Pause or a flush that closes a gate after Active returned is never undone by a late start.
// Downstream learns the run's segment before the thread exists, so no sample can come first
// (downstream was paused before this pin); its answer changes nothing, as a seek's does not.
HRESULT CTessorOutputPin::StartWorkerLocked() {
  if (ThreadExists()) return S_OK;
  m_bExit.store(FALSE);
  m_hStepEvent.Set();
  m_hRunEvent.Set();
  m_evWorkerStarted.Reset();
  OnWorkerStartingLocked();
  TraceNewSegment(m_rtStart.load(), m_pClock->Duration(), CStreamClock::kRate);
  CBaseOutputPin::DeliverNewSegment(m_rtStart.load(), m_pClock->Duration(), CStreamClock::kRate);
  if (!Create()) {
    const HRESULT hr = HResultFromLastError();
    OnWorkerEndedLocked();
    return hr;
  }
  m_evWorkerStarted.Wait();
  return S_OK;
}

BOOL CTessorOutputPin::EndWorkerLocked() {
  // The exit flag comes first: a stepping worker released below must find it at once, not make
  // one more fetch and delivery into a downstream that has stopped.
  m_bExit.store(TRUE);
  // The filter's mode is read now (the host may have changed it since the roster was built); a
  // worker that steps by the pin's own mode is released whatever the filter says.
  if (m_pClock->BuildMode() == BuildMode::Playback && !StepsAtGate()) {
    m_hStepEvent.Reset();
  } else {
    m_hStepEvent.Set();
  }
  // A worker held at its run gate by a flush that no new segment followed leaves as well.
  m_hRunEvent.Set();
  if (!ThreadExists()) return FALSE;
  Close();
  OnWorkerEndedLocked();
  return TRUE;
}

HRESULT CTessorOutputPin::RequestOneBuffer(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp,
                                           LONG cbBuffer) {
  m_cbGrantedBuffer.store(0);
  pProp->cBuffers = 1;
  pProp->cbBuffer = cbBuffer;
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cbBuffer < cbBuffer) return E_FAIL;
  m_cbGrantedBuffer.store(actual.cbBuffer);
  return S_OK;
}

HRESULT CTessorOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
  if (ppAlloc == NULL) return E_POINTER;
  *ppAlloc = NULL;
  HRESULT hr = S_OK;
  CUnknown* pAllocator = CMemAllocator::CreateInstance(NULL, &hr);
  if (pAllocator == NULL) return E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    hr = pAllocator->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                 reinterpret_cast<void**>(ppAlloc));
  }
  if (FAILED(hr)) delete pAllocator;
  return hr;
}

BOOL CTessorOutputPin::StepsAtGate() const { return m_nMode == BuildMode::Export; }

BOOL CTessorOutputPin::FetchMayFollowSeek() const { return !StepsAtGate() || StepGateOpen(); }

BOOL CTessorOutputPin::TimeLimitReached() const {
  const int nLimitMs = m_nTimeLimitMs.load();
  return nLimitMs > 0 && m_nElapsedMs.load() >= nLimitMs;
}

void CTessorOutputPin::StartSegmentAt(REFERENCE_TIME rtStart) {
  StartSegmentAt(rtStart, [] {});
}

void CTessorOutputPin::TraceNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                       double dRate) {
  Trace(VtTraceLevel::Info, VtTraceCategory::NewSegment, L"new segment", S_OK, tStart, tStop,
        static_cast<LONGLONG>(dRate * 1000));
}

void CTessorOutputPin::StartSegmentAtLocked(REFERENCE_TIME rtStart) {
  m_rtStart.store(rtStart);
  m_nElapsedMs.store(VtRefTimeToMs(rtStart));
  m_bDiscontinuity.store(TRUE);
  m_nSeekCount.fetch_add(1);
}

void CTessorOutputPin::ReadFetchPosition(LONG* pnSeek, int* pnMs,
                                         REFERENCE_TIME* prtSegment) const {
  CAutoLock lock(&m_PositionLock);
  *pnSeek = m_nSeekCount.load();
  *pnMs = m_nElapsedMs.load();
  *prtSegment = m_rtStart.load();
}

// The test of the seek count and the store are one step: a seek between them (a re-seek to the
// very position just delivered) would otherwise have its position moved on past the chunk that
// the new segment must start with.
void CTessorOutputPin::AdvancePositionFrom(LONG nFetchSeek, int nFromMs, int nByMs) {
  CAutoLock lock(&m_PositionLock);
  if (m_nSeekCount.load() != nFetchSeek || m_nElapsedMs.load() != nFromMs) return;
  m_nElapsedMs.store(host_arithmetic::WrappingSum32(nFromMs, nByMs));
}

// The test of the seek count and the take are one step against the seek's store of the mark: a
// seek between them would hand the new segment's mark to a sample of the old one, which is then
// dropped, and the new segment's first sample would go out unmarked.
BOOL CTessorOutputPin::TakeDiscontinuity(LONG nFetchSeek) {
  CAutoLock lock(&m_PositionLock);
  if (nFetchSeek != m_nSeekCount.load()) return FALSE;
  return m_bDiscontinuity.exchange(FALSE);
}

BOOL CTessorOutputPin::IsCurrentSegment(LONG nFetchSeek) const {
  return !m_bFlushing.load() && nFetchSeek == m_nSeekCount.load();
}

HRESULT CTessorOutputPin::DeliverSample(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop,
                                        LONG nFetchSeek, CSampleFill& fill) {
  if (!IsCurrentSegment(nFetchSeek)) {
    m_Counters.CountReleasedUndelivered();
    return S_FALSE;
  }

  CComRef<IMediaSample> sample;
  HRESULT hr = GetDeliveryBuffer(&sample, NULL, NULL, 0);
  if (hr != S_OK) return hr;
  BYTE* pBuffer = NULL;
  hr = sample->GetPointer(&pBuffer);
  if (hr != S_OK) return hr;
  // A sample without memory cannot carry anything; reporting it keeps the position.
  if (pBuffer == NULL) return E_POINTER;
  long cbData = 0;
  hr = fill.Fill(sample, pBuffer, sample->GetSize(), &cbData);
  if (hr != S_OK) return hr;

  if ((hr = sample->SetActualDataLength(cbData)) != S_OK) return hr;
  if ((hr = sample->SetTime(&rtStart, &rtStop)) != S_OK) return hr;
  if ((hr = sample->SetMediaTime(NULL, NULL)) != S_OK) return hr;
  if ((hr = sample->SetSyncPoint(TRUE)) != S_OK) return hr;
  if ((hr = sample->SetPreroll(FALSE)) != S_OK) return hr;

  // A seek that came while the buffer was filled has made this sample the old segment's. The
  // mark goes only to a sample that reaches Deliver: an attempt that failed before (no buffer, a
  // fill that failed or did not fit) leaves it for the one that finally goes out.
  BOOL bDelivered = FALSE;
  hr = DeliverIfCurrent(nFetchSeek, [&] {
    bDelivered = TRUE;
    const BOOL bDiscontinuity = TakeDiscontinuity(nFetchSeek);
    const HRESULT hrMark = sample->SetDiscontinuity(bDiscontinuity);
    if (hrMark != S_OK) {
      if (bDiscontinuity) m_bDiscontinuity.store(TRUE);  // not taken after all
      return hrMark;
    }
    const LONGLONG llStart = CPinCounters::Now();
    const HRESULT hrDeliver = Deliver(sample);
    const LONGLONG llTicks = CPinCounters::Now() - llStart;
    m_Counters.CountDelivery(hrDeliver, llTicks);
    if (TraceEnabled(VtTraceLevel::Verbose, VtTraceCategory::Sample)) {
      Trace(VtTraceLevel::Verbose, VtTraceCategory::Sample, L"sample", hrDeliver, rtStart, rtStop,
            cbData, CPinCounters::TicksToMicroseconds(llTicks));
    }
    return hrDeliver;
  });
  if (!bDelivered) m_Counters.CountReleasedUndelivered();
  if (hr == S_OK) {
    m_pClock->MovePosition(&m_PositionWriter, IsAudio(), rtStart,
                           [&] { return IsCurrentSegment(nFetchSeek); });
  }
  return hr;
}

void CTessorOutputPin::WaitForIterationWhilePaused() {
  if (!ThreadExists()) return;
  FILTER_STATE state = State_Stopped;
  m_pFilter->GetState(0, &state);  // its result is not needed: the state is what counts
  if (state == State_Paused) m_hDoneEvent.Wait(kIterationWaitMs);
}

// The seek hand-shake: begin flush, start position, end flush, new segment, all under the pin
// lock. The reset run gate holds the worker at the end of the iteration it is in.
HRESULT CTessorOutputPin::DeliverBeginFlush() {
  m_hRunEvent.Reset();
  m_hDoneEvent.Reset();
  if (!ThreadExists()) return S_FALSE;
  Trace(VtTraceLevel::Info, VtTraceCategory::Flush, L"begin flush", S_OK, 1);
  m_bFlushing.store(TRUE);
  // From here on the worker's test fails for every sample; one that passed it just before has
  // stored its position once this returns, ahead of the seek's own (ConfirmSeek).
  m_PositionWriter.WaitWhileMoving();
  return IsConnected() ? m_Connected->BeginFlush() : S_OK;
}

HRESULT CTessorOutputPin::DeliverEndFlush() {
  if (!ThreadExists()) return S_FALSE;
  // A sample that passed its test just before the flush began may still be on its way in; once
  // the flush has ended downstream would take it as the new segment's.
  m_evDeliveryIdle.Wait(kDeliveryWaitMs);
  Trace(VtTraceLevel::Info, VtTraceCategory::Flush, L"end flush", S_OK, 0);
  return IsConnected() ? m_Connected->EndFlush() : S_OK;
}

// Releases the worker, then waits (bounded) for its first fetch from the new position. The fetch
// event is reset only after the release, so a fetch made in between is not counted. A worker
// that cannot fetch before the seek returns is not waited for: the wait would only run out.
HRESULT CTessorOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                            double dRate) {
  if (!ThreadExists()) return S_FALSE;
  TraceNewSegment(tStart, tStop, dRate);
  const HRESULT hr = CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
  m_hRunEvent.Set();
  m_bFlushing.store(FALSE);
  m_hFetchEvent.Reset();
  if (FetchMayFollowSeek()) m_hFetchEvent.Wait(kNewSegmentFetchWaitMs);
  return hr;
}

STDMETHODIMP CTessorOutputPin::Notify(IBaseFilter* pSender, Quality q) { return S_OK; }

HRESULT CTessorOutputPin::PauseStepping() {
  if (m_nMode == BuildMode::Export && ThreadExists()) m_hStepEvent.Reset();
  return S_OK;
}

void CTessorOutputPin::OpenStepGate() { m_hStepEvent.Set(); }

BOOL CTessorOutputPin::StepGateOpen() const {
  return m_hStepEvent.Check();
}

HRESULT CTessorOutputPin::SetWorkerThreadPriority(int nPriority) {
  CAutoLock lock(&m_WorkerLock);
  if (m_hWorker == NULL) return S_FALSE;
  if (!SetThreadPriority(m_hWorker, nPriority)) return HResultFromLastError();
  return S_OK;
}

void CTessorOutputPin::RecordWorkerThread() {
  CAutoLock lock(&m_WorkerLock);
  if (m_hWorker != NULL) return;
  // GetCurrentThread is a pseudo-handle that means "the caller" on every thread: other threads
  // need a real handle of this one, which stays valid until the worker closes it.
  HANDLE hWorker = NULL;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &hWorker, 0,
                      FALSE, DUPLICATE_SAME_ACCESS)) {
    m_hWorker = hWorker;
  }
}

void CTessorOutputPin::WithdrawWorkerThread() {
  HANDLE hWorker = NULL;
  {
    CAutoLock lock(&m_WorkerLock);
    hWorker = m_hWorker;
    m_hWorker = NULL;
  }
  if (hWorker != NULL) CloseHandle(hWorker);
}

BOOL CTessorOutputPin::RefusedByStop(HRESULT hr) {
  if (m_bExit.load() || hr == VFW_E_NOT_COMMITTED) return TRUE;
  // The connection changes only while stopped, so the peer stays while the worker runs.
  IPin* const pPeer = GetConnected();
  if (pPeer == NULL) return FALSE;
  PIN_INFO info = {};
  if (FAILED(pPeer->QueryPinInfo(&info)) || info.pFilter == NULL) return FALSE;
  CComRef<IBaseFilter> filter;
  filter.Attach(info.pFilter);
  // Asked at once, without waiting for a transition to end.
  FILTER_STATE state = State_Running;
  return SUCCEEDED(filter->GetState(0, &state)) && state == State_Stopped;
}

void CTessorOutputPin::NotifyFetchFailed() {
  Trace(VtTraceLevel::Warning, VtTraceCategory::GraphEvent, L"fetch failed event", S_OK,
        VT_EC_FETCH_FAILED);
  m_pFilter->NotifyEvent(VT_EC_FETCH_FAILED, 0, 0);
}

void CTessorOutputPin::NotifyDeliverFailed() {
  Trace(VtTraceLevel::Warning, VtTraceCategory::GraphEvent, L"delivery failed event", S_OK,
        VT_EC_DELIVER_FAILED);
  m_pFilter->NotifyEvent(VT_EC_DELIVER_FAILED, 0, 0);
}

void CTessorOutputPin::NotifyWorkerAborted(HRESULT hr) {
  Trace(VtTraceLevel::Error, VtTraceCategory::GraphEvent, L"worker aborted", hr, EC_ERRORABORT,
        hr);
  m_pFilter->NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(hr), 0);
}
