/*
 * Carries a stream from the input pin to the subclass's hooks and reports its end or failure to
 * the graph. The pin holds no stream logic: it forwards each call to the sink, combined where
 * needed with the base pin's own handling. Pause from Stopped opens a run with StartStreaming,
 * samples and the end-of-stream pass under m_csStream, and Stop closes the run with StopStreaming.
 * Events are decided under that lock but sent after it is released, so a handler that calls back
 * into the sink cannot deadlock on it.
 */
#include "tools/sinks/renderer_sink.h"

#include <evcode.h>

HRESULT GetSampleBytes(IMediaSample* pSample, const BYTE** ppbData, LONG* pcbData) {
  BYTE* pbData = NULL;
  const HRESULT hr = pSample->GetPointer(&pbData);
  if (FAILED(hr)) return hr;
  if (pbData == NULL) return E_POINTER;
  const LONG cbData = pSample->GetActualDataLength();
  // With a buffer of 4096 bytes, lengths 0 and 4096 pass, while -1 and 4097 are refused. The
  // outputs are written only on success.
  if (cbData < 0 || cbData > pSample->GetSize()) return E_INVALIDARG;
  *ppbData = pbData;
  *pcbData = cbData;
  return S_OK;
}

// ---- CRendererInputPin

CRendererInputPin::CRendererInputPin(CRendererSink* pSink, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(TEXT("renderer sink input"), pSink, pLock, phr, L"In"), m_pSink(pSink) {}

STDMETHODIMP CRendererInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  *ppv = NULL;
  const HRESULT hr = m_pSink->QueryPinInterface(riid, ppv);
  // Only E_NOINTERFACE passes the question on to the base pin; another failure from the sink is
  // the final answer.
  if (hr != E_NOINTERFACE) return hr;
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  return CallBehindWall([&] { return m_pSink->CheckInputType(pmt); });
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  HRESULT hr = CallBehindWall([&] { return m_pSink->SetInputType(pmt); });
  // The sink goes first, so a type it refuses is never stored in the base pin.
  if (FAILED(hr)) return hr;
  return CBaseInputPin::SetMediaType(pmt);
}

HRESULT CRendererInputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  return CallBehindWall([&] { return m_pSink->GetInputMediaType(iPosition, pmt); });
}

STDMETHODIMP CRendererInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == NULL) return E_POINTER;
  *ppAllocator = NULL;
  return CallBehindWall([&] { return m_pSink->GetInputAllocator(ppAllocator); });
}

STDMETHODIMP CRendererInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  // The base pin goes first, so the sink hears only of an allocator that was really taken.
  const HRESULT hr = CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
  if (FAILED(hr)) return hr;
  const HRESULT hrSink =
      CallBehindWall([&] { return m_pSink->InputAllocatorNotified(pAllocator), S_OK; });
  return FAILED(hrSink) ? hrSink : hr;
}

STDMETHODIMP CRendererInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == NULL) return E_POINTER;
  return CallBehindWall([&] { return m_pSink->GetInputAllocatorRequirements(pProps); });
}

HRESULT CRendererInputPin::GetNotifiedAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == NULL) return E_POINTER;
  // The lock spans the read and the AddRef; otherwise a reconnection could release the allocator
  // between the two.
  CAutoLock lock(m_pLock);
  *ppAllocator = m_pAllocator;
  if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample) {
  if (pSample == NULL) return E_POINTER;
  return CallBehindWall([&] { return m_pSink->OnReceive(pSample); });
}

STDMETHODIMP CRendererInputPin::EndOfStream() {
  return CallBehindWall([&] { return m_pSink->OnEndOfStream(); });
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
  // The pin starts refusing samples before the sink's state changes. EndFlush runs in the opposite
  // order, so the sink has left the flush before the pin accepts samples again. Both halves run
  // even if one fails, and the sink's failure takes precedence.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  const HRESULT hrSink = CallBehindWall([&] { return m_pSink->OnBeginFlush(), S_OK; });
  return FAILED(hrSink) ? hrSink : hr;
}

STDMETHODIMP CRendererInputPin::EndFlush() {
  const HRESULT hrSink = CallBehindWall([&] { return m_pSink->OnEndFlush(), S_OK; });
  const HRESULT hr = CBaseInputPin::EndFlush();
  return FAILED(hrSink) ? hrSink : hr;
}

STDMETHODIMP CRendererInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                           double dRate) {
  const HRESULT hrSink =
      CallBehindWall([&] { return m_pSink->OnNewSegment(tStart, tStop, dRate), S_OK; });
  const HRESULT hr = CBaseInputPin::NewSegment(tStart, tStop, dRate);
  return FAILED(hrSink) ? hrSink : hr;
}

// ---- CRendererSink

CRendererSink::CRendererSink(LPCTSTR pName, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(pName, NULL, &m_csFilter, clsid, phr), m_Pin(this, &m_csFilter, phr) {}

CRendererSink::~CRendererSink() = default;

STDMETHODIMP CRendererSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (riid == IID_IAMFilterMiscFlags) {
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CRendererSink::GetInputMediaType(int iPosition, CMediaType* pmt) {
  // The qualified name calls the base pin's version directly. A plain call would reach the pin's
  // override, which calls this method again without end.
  return m_Pin.CBaseInputPin::GetMediaType(iPosition, pmt);
}

HRESULT CRendererSink::GetInputAllocator(IMemAllocator** ppAllocator) {
  return m_Pin.CBaseInputPin::GetAllocator(ppAllocator);
}

HRESULT CRendererSink::GetInputAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  return m_Pin.CBaseInputPin::GetAllocatorRequirements(pProps);
}

std::vector<std::string> CRendererSink::Violations() {
  CAutoLock lock(&m_csStream);
  return m_Checker.Violations();
}

LONG CRendererSink::CompletesSent() {
  CAutoLock lock(&m_csStream);
  return m_cCompletesSent;
}

STDMETHODIMP CRendererSink::Stop() {
  return CallBehindWall([&] {
    CAutoLock lock(&m_csFilter);
    // Read before the base's Stop, which changes m_State.
    const BOOL bWasActive = m_State != State_Stopped;
    // The pin refuses samples from here on; one already inside waits at m_csStream below.
    const HRESULT hr = CBaseFilter::Stop();
    CAutoLock streamLock(&m_csStream);
    m_Completion.OnStop();
    m_Checker.OnInactive();
    // StopStreaming is paired with a StartStreaming that succeeded, so a second Stop, or one after
    // a refused start, does not call it.
    if (bWasActive && m_bStreaming) {
      m_bStreaming = FALSE;
      StopStreaming(m_bEndOfStream);
    }
    return hr;
  });
}

STDMETHODIMP CRendererSink::Pause() {
  return CallBehindWall([&] {
    CAutoLock lock(&m_csFilter);
    const BOOL bStarting = m_State == State_Stopped;
    {
      CAutoLock streamLock(&m_csStream);
      m_Completion.OnPause();
      // Only a start from Stopped resets the run. A Pause from Running keeps the end-of-stream and
      // abort state, because the same stream goes on.
      if (bStarting) {
        m_Checker.OnActive();
        m_bEndOfStream = FALSE;
        m_hrAbortPending = S_OK;
        m_bAbortSent = FALSE;
        // Runs before the base's Pause, so the hook is finished before the pin takes a sample. A
        // failure returns with m_State still Stopped and m_bStreaming still FALSE.
        const HRESULT hr = StartStreaming();
        if (FAILED(hr)) return hr;
        m_bStreaming = TRUE;
      }
    }
    const HRESULT hr = CBaseFilter::Pause();
    // The base refused the start, so the run opened above is closed again as incomplete. A failed
    // Pause from Running leaves the run alone.
    if (FAILED(hr) && bStarting) {
      CAutoLock streamLock(&m_csStream);
      m_bStreaming = FALSE;
      StopStreaming(FALSE);
    }
    return hr;
  });
}

STDMETHODIMP CRendererSink::Run(REFERENCE_TIME tStart) {
  // From Stopped, the base's Run calls Pause first, so StartStreaming has run by the time OnRun is
  // reached.
  HRESULT hr = CallBehindWall([&] { return CBaseFilter::Run(tStart); });
  if (FAILED(hr)) return hr;
  BOOL bSend = FALSE;
  {
    CAutoLock streamLock(&m_csStream);
    // An end-of-stream that slips in between the base's Run and this lock is left pending and
    // collected here, so its completion is not lost.
    bSend = m_Completion.OnRun();
  }
  if (bSend) SendComplete();
  return hr;
}

HRESULT CRendererSink::OnReceive(IMediaSample* pSample) {
  // The base pin's verdict first (connected, streaming, not flushing, a format change adopted).
  const HRESULT hrStreaming = m_Pin.CBaseInputPin::Receive(pSample);

  REFERENCE_TIME rtStart = 0, rtStop = 0;
  const HRESULT hrTime = pSample->GetTime(&rtStart, &rtStop);
  const BOOL bTimeValid = SUCCEEDED(hrTime);
  // GetTime answers VFW_S_NO_STOP_TIME when only the start is set. That counts as success, so the
  // stop time is valid on exactly S_OK.
  const BOOL bStopValid = hrTime == S_OK;
  const BOOL bDiscontinuity = pSample->IsDiscontinuity() == S_OK;

  HRESULT hr = hrStreaming;
  {
    CAutoLock streamLock(&m_csStream);
    // Refused samples take an index too, and Pause does not reset it, so numbers stay unique
    // across runs.
    const LONG lIndex = m_lNextSample++;
    const BOOL bInFlush = m_Checker.OnSampleArrived(
        lIndex, bTimeValid, rtStart, bStopValid, rtStop, pSample->GetActualDataLength(),
        pSample->GetSize(), bDiscontinuity);
    // A Stop or a flush that came while this call waited for the lock turns the sample away.
    if (hr == S_OK && !m_bStreaming) hr = VFW_E_WRONG_STATE;
    // Each step replaces only S_OK, so the earliest refusal stands: the pin's verdict, then a
    // stopped run, then a flush. Only a sample that passes all three reaches RenderSample.
    if (hr == S_OK && bInFlush) hr = S_FALSE;
    if (hr == S_OK) hr = RenderSample(pSample);
    // The checker gets the final answer, including the hook's own result, paired with the arrival
    // by index.
    m_Checker.OnSampleAnswered(lIndex, bInFlush, hr);
  }
  SendPendingAbort();
  return hr;
}

HRESULT CRendererSink::OnEndOfStream() {
  HRESULT hr = m_Pin.CheckStreaming();
  if (hr != S_OK) return hr;
  BOOL bSend = FALSE;
  {
    CAutoLock streamLock(&m_csStream);
    // The pin's check ran without m_csStream, so a Stop may have ended the run since.
    if (!m_bStreaming) return VFW_E_WRONG_STATE;
    if (!m_Checker.OnEndOfStream()) return S_OK;  // inside a flush: dropped
    m_bEndOfStream = TRUE;
    EndOfStreamReached();
    // m_bStreaming was just tested, so the filter counts as active: a paused filter keeps the
    // completion for the next Run.
    bSend = m_Completion.OnEndOfStream(TRUE);
  }
  // An abort raised by EndOfStreamReached goes out ahead of EC_COMPLETE.
  SendPendingAbort();
  if (bSend) SendComplete();
  return S_OK;
}

void CRendererSink::OnBeginFlush() {
  CAutoLock streamLock(&m_csStream);
  m_Checker.OnBeginFlush();
  m_Completion.OnFlush();
  // A flush takes back an end already reached: unless another end-of-stream follows, StopStreaming
  // is told the run was incomplete.
  m_bEndOfStream = FALSE;
}

void CRendererSink::OnEndFlush() {
  CAutoLock streamLock(&m_csStream);
  m_Checker.OnEndFlush();
}

void CRendererSink::OnNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CAutoLock streamLock(&m_csStream);
  m_Checker.OnNewSegment(tStart, tStop, dRate);
}

void CRendererSink::AbortStream(HRESULT hr) {
  // The first failure is kept until the next start. A success code becomes E_FAIL, since
  // SendPendingAbort reads success as nothing to send.
  if (!m_bAbortSent && SUCCEEDED(m_hrAbortPending)) m_hrAbortPending = FAILED(hr) ? hr : E_FAIL;
}

void CRendererSink::SendPendingAbort() {
  HRESULT hr = S_OK;
  {
    CAutoLock streamLock(&m_csStream);
    if (m_bAbortSent || SUCCEEDED(m_hrAbortPending)) return;
    hr = m_hrAbortPending;
    // Tested and set under one lock, so two threads arriving together send a single event.
    m_bAbortSent = TRUE;
  }
  NotifyEvent(EC_ERRORABORT, hr, 0);
}

void CRendererSink::SendComplete() {
  {
    CAutoLock streamLock(&m_csStream);
    // Counted before the event leaves, so whoever receives it already finds it in CompletesSent.
    ++m_cCompletesSent;
  }
  NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}
