// IQuenVantrelDiagnostics: the pins' counters and the trace sink.
//
// Locks: none of the filter's own. The pins are reached under m_RosterLock (a leaf) and answer
// lock-free; the trace sink's registration is the hub's.
#include "filter/vantrel_splitter.h"
#include "pins/tessor_output_pin.h"

STDMETHODIMP CVantrelSplitter::GetDiagnosticPinCount(int* pnPins) {
  if (pnPins == NULL) return E_POINTER;
  CAutoLock lock(&m_RosterLock);
  *pnPins = m_nPins;
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::GetPinCounters(int nPin, VtPinCounters* pCounters) {
  if (pCounters == NULL) return E_POINTER;
  if (pCounters->cbSize != sizeof(VtPinCounters)) return E_INVALIDARG;
  CAutoLock lock(&m_RosterLock);
  if (nPin < 0 || nPin >= m_nPins || m_ppPins[nPin] == NULL) return E_INVALIDARG;
  m_ppPins[nPin]->GetCounters(pCounters);
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::ResetCounters() {
  ForEachPin([](CTessorOutputPin* pPin) { pPin->ResetCounters(); });
  return S_OK;
}

STDMETHODIMP CVantrelSplitter::SetTraceSink(IQuenVantrelTraceSink* pSink, int nLevel,
                                            DWORD dwCategories) {
  return m_Trace.SetSink(pSink, nLevel, dwCategories);
}

STDMETHODIMP CVantrelSplitter::GetTraceDropped(LONGLONG* pllDropped) {
  if (pllDropped == NULL) return E_POINTER;
  *pllDropped = m_Trace.Dropped();
  return S_OK;
}
