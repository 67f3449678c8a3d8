// CVideoForceSyncOutputPin2: the renderer's lateness kept as a pending skip, and applied by the
// worker before its next fetch.
#include "pins/video_force_sync_pin.h"

REFERENCE_TIME CVideoForceSyncOutputPin2::GetPendingSkip() const {
  CAutoLock lock(&m_SkipLock);
  return m_rtPendingSkip;
}

void CVideoForceSyncOutputPin2::SetPendingSkip(REFERENCE_TIME rt) {
  CAutoLock lock(&m_SkipLock);
  m_rtPendingSkip = rt > 0 ? rt : 0;
}

REFERENCE_TIME CVideoForceSyncOutputPin2::TakePendingSkip() {
  CAutoLock lock(&m_SkipLock);
  const REFERENCE_TIME rtSkip = m_rtPendingSkip;
  m_rtPendingSkip = 0;
  return rtSkip;
}

// Only the lateness counts: the type of the message, its proportion, its time stamp and its
// sender are not needed, and the message goes to nobody else.
STDMETHODIMP CVideoForceSyncOutputPin2::Notify(IBaseFilter* /*pSender*/, Quality q) {
  if (!m_bFlushing.load()) SetPendingSkip(q.Late);
  return S_OK;
}

HRESULT CVideoForceSyncOutputPin2::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                                     double dRate) {
  if (!ThreadExists()) return S_FALSE;
  SetPendingSkip(0);
  return CVideoPinBase::DeliverNewSegment(tStart, tStop, dRate);
}

void CVideoForceSyncOutputPin2::BeforeFrameFetch() {
  SkipClockAhead([this] { return TakePendingSkip(); });
}
