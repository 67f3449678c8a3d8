// CVantrelSplitter: the COM object, its pins as the base filter sees them, its state changes and
// the seek broadcast. The roster is built in splitter_roster.cpp, the host's control interface
// is in splitter_control.cpp and IMediaSeeking in splitter_seeking.cpp.
//
// Locks: everything here runs under m_Lock (re-entrant; the base filter takes it again).
#include "filter/vantrel_splitter.h"

#include <new>

#include "pins/tessor_output_pin.h"

namespace {

// CanSeekAbsolute | CanSeekForwards | CanSeekBackwards | CanGetStopPos | CanGetDuration: a
// position can be set and the end read, but the current position is not reported.
const DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                           AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                           AM_SEEKING_CanGetDuration;

}  // namespace

CUnknown* WINAPI CVantrelSplitter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  CVantrelSplitter* pFilter = NULL;
  CallBehindWall([&] {
    pFilter = new (std::nothrow) CVantrelSplitter(NULL, pUnk, CLSID_VantrelSplitter, phr);
    return S_OK;
  });
  if (phr != NULL) *phr = pFilter != NULL ? S_OK : E_OUTOFMEMORY;
  return pFilter;
}

CVantrelSplitter::CVantrelSplitter(LPCTSTR /*pName*/, LPUNKNOWN pUnk, REFCLSID clsid,
                                   HRESULT* /*phr*/)
    : CBaseFilter(NULL, pUnk, &m_Lock, clsid),
      m_pSource(NULL),
      m_nPins(0),
      m_ppPins(NULL),
      m_nPinRoom(0),
      m_dRate(CStreamClock::kRate),
      m_dwSeekingCaps(kSeekingCaps),
      m_bSizeOverride(FALSE),
      m_nOutputWidth(0),
      m_nOutputHeight(0),
      m_nSourceWidth(0),
      m_nSourceHeight(0),
      m_nDisplayWidth(0),
      m_nDisplayHeight(0),
      m_bExportSource(FALSE),
      m_nTimeLimitMs(0),
      m_bForceSeek(FALSE),
      m_nPriority(0),
      m_bBackground(FALSE),
      m_bTwoPass(FALSE),
      m_nPass(0) {}

// A filter released while it runs stops first: a pin must not be deleted under its worker.
CVantrelSplitter::~CVantrelSplitter() {
  CAutoLock lock(&m_Lock);
  CBaseFilter::Stop();
  ClearRosterLocked(TRUE);
}

STDMETHODIMP CVantrelSplitter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualIID(riid, IID_IMediaSeeking)) {
    return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IQuenVantrel)) {
    return GetInterface(static_cast<IQuenVantrel*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IQuenVantrelDiagnostics)) {
    return GetInterface(static_cast<IQuenVantrelDiagnostics*>(this), ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CVantrelSplitter::GetPinCount() {
  CAutoLock lock(&m_Lock);
  return m_nPins;
}

CBasePin* CVantrelSplitter::GetPin(int n) {
  CAutoLock lock(&m_Lock);
  if (n < 0 || n >= m_nPins) return NULL;
  return m_ppPins[n];
}

LPAMOVIESETUP_FILTER CVantrelSplitter::GetSetupData() { return NULL; }

HRESULT CVantrelSplitter::GetDisplaySize(int* pWidth, int* pHeight) {
  if (pWidth == NULL || pHeight == NULL) return E_POINTER;
  *pWidth = m_nDisplayWidth.load();
  *pHeight = m_nDisplayHeight.load();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// State changes

void CVantrelSplitter::TraceStateChangeLocked(FILTER_STATE asked) {
  m_Trace.Trace(VtTraceLevel::Info, VtTraceCategory::State, -1,
                asked == State_Stopped  ? L"stop"
                : asked == State_Paused ? L"pause"
                                        : L"run",
                S_OK, m_State, asked);
}

HRESULT CVantrelSplitter::TraceStateFailure(FILTER_STATE asked, HRESULT hr) {
  if (FAILED(hr)) {
    m_Trace.Trace(VtTraceLevel::Warning, VtTraceCategory::State, -1, L"state change failed", hr,
                  m_State, asked);
  }
  return hr;
}

STDMETHODIMP CVantrelSplitter::Stop() {
  CAutoLock lock(&m_Lock);
  TraceStateChangeLocked(State_Stopped);
  return TraceStateFailure(State_Stopped, CBaseFilter::Stop());
}

STDMETHODIMP CVantrelSplitter::Pause() {
  CAutoLock lock(&m_Lock);
  TraceStateChangeLocked(State_Paused);
  const int nMode = m_Clock.BuildMode();
  const BOOL bLiveMode =
      nMode == BuildMode::Playback || nMode == BuildMode::Preview || nMode == BuildMode::ForceSync;
  if (bLiveMode || m_State != State_Running) {
    return TraceStateFailure(State_Paused, CBaseFilter::Pause());
  }
  if (nMode != BuildMode::Export) return S_OK;

  // A running export is held by closing the step gates of its stepped workers; the pins stay
  // active, so the next Run only opens the gates again.
  BOOL bAnyConnected = FALSE;
  ForEachPinLocked([&](CTessorOutputPin* pPin) {
    if (!pPin->IsConnected()) return;
    bAnyConnected = TRUE;
    pPin->PauseStepping();
  });
  if (bAnyConnected) m_State = State_Paused;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_Lock);
  TraceStateChangeLocked(State_Running);
  const int nMode = m_Clock.BuildMode();
  switch (nMode) {
    case BuildMode::Playback:
    case BuildMode::Preview:
    case BuildMode::ForceSync:
      return TraceStateFailure(State_Running, CBaseFilter::Run(tStart));
    case BuildMode::Export:
      ForEachPinLocked([](CTessorOutputPin* pPin) { pPin->OpenStepGate(); });
      return TraceStateFailure(State_Running, CBaseFilter::Run(tStart));
    default:
      // Track-mode pins carry no data and unknown modes have no workers to release.
      return S_OK;
  }
}

// ---------------------------------------------------------------------------------------------
// The seek broadcast

HRESULT CVantrelSplitter::BroadcastBeginFlush() {
  ForEachPinLocked([](CTessorOutputPin* pPin) { pPin->DeliverBeginFlush(); });
  return S_OK;
}

HRESULT CVantrelSplitter::BroadcastEndFlush() {
  ForEachPinLocked([](CTessorOutputPin* pPin) { pPin->DeliverEndFlush(); });
  return S_OK;
}

HRESULT CVantrelSplitter::BroadcastNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                              double dRate) {
  ForEachPinLocked(
      [&](CTessorOutputPin* pPin) { pPin->DeliverNewSegment(tStart, tStop, dRate); });
  return S_OK;
}

HRESULT CVantrelSplitter::BroadcastStartPosition(REFERENCE_TIME rtStart) {
  ForEachPinLocked([rtStart](CTessorOutputPin* pPin) {
    if (pPin->IsConnected()) pPin->SetStartPosition(rtStart);
  });
  return S_OK;
}
