// CVideoForceSyncOutputPin2: the renderer's lateness kept as a pending skip, and applied by the
// worker before its next fetch.
#include "pins/video_force_sync_pin.h"

REFERENCE_TIME CVideoForceSyncOutputPin2::CurrentSkipLocked() const {
  return m_nSkipSeek == SeekCount() ? m_rtPendingSkip : 0;
}

REFERENCE_TIME CVideoForceSyncOutputPin2::GetPendingSkip() const {
  CAutoLock lock(&m_SkipLock);
  return CurrentSkipLocked();
}

void CVideoForceSyncOutputPin2::SetPendingSkip(REFERENCE_TIME rt) {
  StorePendingSkip(rt, SeekCount());
}

void CVideoForceSyncOutputPin2::StorePendingSkip(REFERENCE_TIME rt, LONG nSeek) {
  CAutoLock lock(&m_SkipLock);
  m_rtPendingSkip = rt > 0 ? rt : 0;
  m_nSkipSeek = nSeek;
}

REFERENCE_TIME CVideoForceSyncOutputPin2::TakePendingSkip() {
  CAutoLock lock(&m_SkipLock);
  const REFERENCE_TIME rtSkip = CurrentSkipLocked();
  m_rtPendingSkip = 0;
  return rtSkip;
}

// Only the lateness counts: the type of the message, its proportion, its time stamp and its
// sender are not needed, and the message goes to nobody else. The seek count comes first: a seek
// begins with the flush, so a count read before a flag that says "no flush" is the count of the
// segment the lateness was measured in, or an older one (and then the lateness is dropped).
STDMETHODIMP CVideoForceSyncOutputPin2::Notify(IBaseFilter* /*pSender*/, Quality q) {
  const LONG nSeek = SeekCount();
  if (m_bFlushing.load()) return S_OK;
  AfterFlushTest();
  StorePendingSkip(q.Late, nSeek);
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
