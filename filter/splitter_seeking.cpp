// IMediaSeeking on the filter: media time only, durations from the host, and a change of
// position turned into one broadcast to every pin.
//
// Locks: only SetPositions holds m_Lock, through the whole broadcast, the pins' bounded waits
// included: the workers never take it. The reads take none: a renderer reads the seeking of the
// pin it is connected to from a worker's EndOfStream, while a state change may hold m_Lock
// waiting for that worker. What they read is atomic or constant, or the host's own answer.
#include "pins/host_arithmetic.h"
#include "filter/vantrel_splitter.h"
#include "pins/tessor_output_pin.h"

using host_arithmetic::WrappingSum;

namespace {

BOOL IsMediaTime(const GUID* pFormat) {
  return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME);
}

// The positioning part of an IMediaSeeking flag word (none, absolute, relative, incremental).
DWORD Positioning(DWORD dwFlags) { return dwFlags & AM_SEEKING_PositioningBitsMask; }

// Neither a position nor a key-frame seek; the other flags (return time, segment, no flush)
// are not honoured and so ask for nothing on their own.
BOOL RequestsNothing(DWORD dwFlags) {
  return (dwFlags & (AM_SEEKING_PositioningBitsMask | AM_SEEKING_SeekToKeyFrame)) == 0;
}

}  // namespace

// A failing host leaves 0, whatever it may have written.
REFERENCE_TIME CVantrelSplitter::HostDuration(ITimelineSource* pSource) const {
  if (pSource == NULL) return 0;
  int nMs = 0;
  if (FAILED(pSource->GetDuration(&nMs))) return 0;
  return VtMsToRefTime(nMs);
}

STDMETHODIMP CVantrelSplitter::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == NULL) return E_POINTER;
  *pCapabilities = m_dwSeekingCaps;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == NULL) return E_POINTER;
  return (*pCapabilities & ~m_dwSeekingCaps) == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CVantrelSplitter::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == NULL) return E_POINTER;
  return IsMediaTime(pFormat) ? S_OK : S_FALSE;
}

STDMETHODIMP CVantrelSplitter::QueryPreferredFormat(GUID* pFormat) {
  if (pFormat == NULL) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::GetTimeFormat(GUID* pFormat) {
  return QueryPreferredFormat(pFormat);
}

STDMETHODIMP CVantrelSplitter::IsUsingTimeFormat(const GUID* pFormat) {
  return IsFormatSupported(pFormat);
}

STDMETHODIMP CVantrelSplitter::SetTimeFormat(const GUID* pFormat) {
  if (pFormat == NULL) return E_POINTER;
  return IsMediaTime(pFormat) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CVantrelSplitter::GetDuration(LONGLONG* pDuration) {
  if (pDuration == NULL) return E_POINTER;
  // The host's whole timeline: the time limit bounds only the stop position.
  *pDuration = HostDuration(m_pSource.load());
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::GetStopPosition(LONGLONG* pStop) {
  if (pStop == NULL) return E_POINTER;
  *pStop = m_Clock.Duration();
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::GetCurrentPosition(LONGLONG* /*pCurrent*/) { return E_NOTIMPL; }

STDMETHODIMP CVantrelSplitter::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                 LONGLONG Source, const GUID* pSourceFormat) {
  if (pTarget == NULL) return E_POINTER;
  if (pTargetFormat != NULL && !IsMediaTime(pTargetFormat)) return E_INVALIDARG;
  if (pSourceFormat != NULL && !IsMediaTime(pSourceFormat)) return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                            LONGLONG* pStop, DWORD dwStopFlags) {
  return SetPositionsThrough(NULL, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

HRESULT CVantrelSplitter::SetPositionsThrough(const void* pPath, LONGLONG* pCurrent,
                                              DWORD dwCurrentFlags, LONGLONG* pStop,
                                              DWORD dwStopFlags) {
  if (m_pSource.load() == NULL) return S_FALSE;
  CAutoLock lock(&m_Lock);
  if (pCurrent == NULL && pStop == NULL) return S_OK;
  if (RequestsNothing(dwCurrentFlags) && RequestsNothing(dwStopFlags)) return S_OK;
  // The graph's seek that reached the filter by another path already: made once.
  if (!m_SeekPaths.IsNewSeek(pPath, SeekRequest::Of(pCurrent, dwCurrentFlags, pStop,
                                                    dwStopFlags))) {
    return S_OK;
  }

  const REFERENCE_TIME rtWasCurrent = m_Clock.Position();
  const REFERENCE_TIME rtDuration = m_Clock.Duration();
  REFERENCE_TIME rtCurrent = rtWasCurrent;
  REFERENCE_TIME rtStop = rtDuration;
  if (pCurrent != NULL) {
    switch (Positioning(dwCurrentFlags)) {
      case AM_SEEKING_AbsolutePositioning:
        rtCurrent = *pCurrent;
        break;
      case AM_SEEKING_RelativePositioning:
      case AM_SEEKING_IncrementalPositioning:
        rtCurrent = WrappingSum(rtWasCurrent, *pCurrent);
        break;
      default:
        break;
    }
  }
  if (pStop != NULL) {
    switch (Positioning(dwStopFlags)) {
      case AM_SEEKING_AbsolutePositioning:
        rtStop = *pStop;
        break;
      case AM_SEEKING_RelativePositioning:
        rtStop = WrappingSum(rtDuration, *pStop);
        break;
      case AM_SEEKING_IncrementalPositioning:
        rtStop = WrappingSum(rtCurrent, *pStop);
        break;
      default:
        break;
    }
  }

  // The computed stop only decides whether to seek: the filter's stop stays the duration. A
  // stop word of exactly "seek to key frame" asks for a re-seek to where the filter is.
  const BOOL bUnchanged = rtCurrent == rtWasCurrent && rtStop == rtDuration;
  if (!m_bForceSeek.load() && bUnchanged && dwStopFlags != AM_SEEKING_SeekToKeyFrame) return S_OK;

  m_Trace.Trace(VtTraceLevel::Info, VtTraceCategory::Seek, -1, L"seek", S_OK, rtCurrent, rtStop,
                rtWasCurrent);
  m_Clock.Seek(rtCurrent);
  BroadcastBeginFlush();
  BroadcastStartPosition(rtCurrent);
  // A sample of the old segment may have moved the position between the seek and its pin's new
  // start; every pin refuses such a sample from here on, so this store is the last word.
  m_Clock.ConfirmSeek(rtCurrent);
  BroadcastEndFlush();
  BroadcastNewSegment(rtCurrent, rtDuration, m_dRate);
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  ITimelineSource* const pSource = m_pSource.load();
  if (pSource == NULL) {
    if (pCurrent != NULL) *pCurrent = 0;
    if (pStop != NULL) *pStop = 0;
    return S_OK;
  }
  // With a source the current position is left as the caller gave it: the filter does not
  // report one (no CanGetCurrentPos).
  if (pStop != NULL) *pStop = HostDuration(pSource);
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (pEarliest != NULL) *pEarliest = 0;
  if (pLatest != NULL) *pLatest = HostDuration(m_pSource.load());
  return S_OK;
}

// The pins deliver at the timeline's own pace; no other rate is offered.
STDMETHODIMP CVantrelSplitter::SetRate(double /*dRate*/) { return E_FAIL; }

STDMETHODIMP CVantrelSplitter::GetRate(double* pdRate) {
  if (pdRate == NULL) return E_POINTER;
  *pdRate = m_dRate;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == NULL) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}
