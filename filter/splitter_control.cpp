// IQuenVantrel: the host's settings, the source binding and the export progress.
//
// Locks: only SetSource takes m_Lock (for the roster it builds). The other methods store atomic
// settings; the three that also write into existing pins walk the roster under the roster's leaf
// lock (see the header) and reach the pins through their atomic setters.
//
// Progress follows the host's arithmetic (pins/host_arithmetic.h): 64-bit products, truncating
// signed divisions, the low 32 bits of the quotient compared as an int.
#include <new>

#include "pins/host_arithmetic.h"
#include "filter/vantrel_splitter.h"
#include "pins/tessor_output_pin.h"

using host_arithmetic::HasArea;
using host_arithmetic::Low32;
using host_arithmetic::WrappingProduct;
using host_arithmetic::WrappingSum32;

STDMETHODIMP CVantrelSplitter::SetBuildMode(int nMode) {
  m_Clock.SetBuildMode(nMode);
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetSource(ITimelineSource* pSource) {
  if (pSource == NULL) return E_INVALIDARG;
  CAutoLock lock(&m_Lock);
  // Rebuilding deletes the pins; an active pin's worker would go on running in freed memory.
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return CallBehindWall([&] {
    // A pin downstream still points to is never deleted: a refusal keeps source and roster.
    const HRESULT hr = ClearRosterLocked(FALSE);
    if (FAILED(hr)) return hr;
    m_pSource = pSource;
    return BuildRosterLocked();
  });
}

STDMETHODIMP CVantrelSplitter::SetOutputSize(int nWidth, int nHeight) {
  if (!HasArea(nWidth, nHeight)) return E_INVALIDARG;
  m_nOutputWidth = nWidth;
  m_nOutputHeight = nHeight;
  m_bSizeOverride = TRUE;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetDisplaySize(int nWidth, int nHeight) {
  if (!HasArea(nWidth, nHeight)) return E_INVALIDARG;
  m_nDisplayWidth = nWidth;
  m_nDisplayHeight = nHeight;
  m_bSizeOverride = TRUE;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::GetProgress(int* pnPercent) {
  if (pnPercent == NULL) return E_POINTER;
  const REFERENCE_TIME rtCurrent = m_Clock.Position();
  const REFERENCE_TIME rtDuration = m_Clock.Duration();
  const int nPass = m_nPass.load();

  if (!m_bTwoPass.load()) {
    if (rtDuration == 0) return E_FAIL;
    const int nPercent = Low32(WrappingProduct(rtCurrent, 100) / rtDuration);
    *pnPercent = nPercent > 100 ? 100 : nPercent;
    return S_OK;
  }
  // Two passes share the scale: pass 1 runs from 0 to 50, pass 2 from 50 to 100.
  if (nPass != 1 && nPass != 2) return S_OK;
  if (rtDuration == 0) return E_FAIL;
  const LONGLONG llHalf = WrappingProduct(rtCurrent, 100) / WrappingProduct(rtDuration, 2);
  if (nPass == 1) {
    const int nPercent = Low32(llHalf);
    *pnPercent = nPercent > 50 ? 50 : nPercent;
  } else {
    const int nPercent = WrappingSum32(Low32(llHalf), 50);
    *pnPercent = nPercent > 100 ? 100 : nPercent;
  }
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetWorkerPriority(int nPriority) {
  m_nPriority = nPriority;
  // Only workers running now change; the pins' own copies stay for their next start.
  ForEachPin([nPriority](CTessorOutputPin* pPin) { pPin->SetWorkerThreadPriority(nPriority); });
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetBackgroundMode(int bBackground) {
  m_bBackground = bBackground;
  ForEachPin([bBackground](CTessorOutputPin* pPin) { pPin->SetBackgroundMode(bBackground); });
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetExportSourceMode(int bExportSource) {
  m_bExportSource = bExportSource;
  ForEachPin([bExportSource](CTessorOutputPin* pPin) { pPin->SetExportSourceMode(bExportSource); });
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::GetElapsedTime(int* pnMs) {
  if (pnMs == NULL) return E_POINTER;
  const REFERENCE_TIME rtCurrent = m_Clock.Position();
  const int nPass = m_nPass.load();
  if (!m_bTwoPass.load() || nPass == 1) {
    *pnMs = Low32(rtCurrent / 10000);
  } else if (nPass == 2) {
    // The second pass runs over the timeline again after a first pass of the whole duration.
    *pnMs = WrappingSum32(Low32(rtCurrent / 10000), Low32(m_Clock.Duration() / 10000));
  }
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetTimeLimit(int nMs) {
  m_nTimeLimitMs = nMs;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetForceSeek(int bForceSeek) {
  m_bForceSeek = bForceSeek;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetTwoPass(int bTwoPass, int nPass) {
  m_bTwoPass = bTwoPass;
  m_nPass = nPass;
  // Each pass counts its progress from the start of the timeline.
  m_Clock.Rewind();
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetLegacyFormat(int bLegacy) {
  // The export pins read it from the clock when they offer their types.
  m_Clock.SetLegacyFormat(bLegacy);
  return S_OK;
}
