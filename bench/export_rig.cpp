/*
 * Builds a DirectShow graph around the splitter filter, runs a timeline through it and judges the
 * result. The graph comes first, then the connections to counting sinks or to one platform
 * renderer, then the removal of the clock; a failed step skips the rest and leaves what was built
 * to TearDown. An export seeks to 0 with the graph stopped, runs until the graph reports
 * completion, stops, and only then compares each sink's tally with the expected figures. The sinks
 * are filled by the streaming threads, while the calling thread learns of progress through the
 * graph's event queue alone.
 */
#include "bench/export_rig.h"

#include <evcode.h>

#include <cstdio>

#include "filter/vantrel_splitter.h"

namespace {

// Names the step that failed for the benchmark's report and hands its code on.
HRESULT Fail(std::string* pWhat, const char* pszStep, HRESULT hr) {
  // A longer step name is cut to fit, since snprintf stays within the buffer and ends it with a
  // zero.
  char szText[160];
  std::snprintf(szText, sizeof szText, "%s failed (0x%08lx)", pszStep,
                static_cast<unsigned long>(hr));
  *pWhat = szText;
  return hr;
}

}  // namespace

CExportRig::~CExportRig() { TearDown(); }

HRESULT CExportRig::Build(ITimelineSource* pSource, int nBuildMode, const GUID* pVideoSubtype,
                          int nPins, std::string* pWhat) {
  HRESULT hr = BuildFilterGraph(pSource, nBuildMode, pWhat);
  if (SUCCEEDED(hr)) hr = ConnectSinks(pVideoSubtype, nPins, pWhat);
  if (SUCCEEDED(hr)) hr = RemoveClock(pWhat);
  return hr;
}

// m_sinks stays empty on this path, so Verify and ProtocolBreach have nothing to look at and
// return an empty string whatever happened. The result of RunToCompletion is the one to check.
HRESULT CExportRig::BuildIntoRenderer(ITimelineSource* pSource, int nBuildMode,
                                      REFGUID videoSubtype, REFCLSID clsidRenderer,
                                      std::string* pWhat) {
  HRESULT hr = BuildFilterGraph(pSource, nBuildMode, pWhat);
  if (SUCCEEDED(hr)) hr = ConnectRenderer(videoSubtype, clsidRenderer, pWhat);
  if (SUCCEEDED(hr)) hr = RemoveClock(pWhat);
  return hr;
}

HRESULT CExportRig::BuildFilterGraph(ITimelineSource* pSource, int nBuildMode,
                                     std::string* pWhat) {
  HRESULT hr = S_OK;
  // The new object starts without a reference, and the query for IBaseFilter below takes the first
  // one. Until that succeeds the object has to be deleted by hand; afterwards m_pFilter owns it,
  // and a delete would free it twice.
  CUnknown* pUnknown = CVantrelSplitter::CreateInstance(NULL, &hr);
  if (pUnknown == NULL || FAILED(hr)) {
    delete pUnknown;
    // A null object that came with a success code is still reported as a failure, as
    // E_OUTOFMEMORY.
    return Fail(pWhat, "CreateInstance", FAILED(hr) ? hr : E_OUTOFMEMORY);
  }
  hr = pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                             reinterpret_cast<void**>(&m_pFilter));
  if (FAILED(hr)) {
    delete pUnknown;
    return Fail(pWhat, "QueryInterface(IBaseFilter)", hr);
  }
  hr = m_pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking));
  if (FAILED(hr)) return Fail(pWhat, "QueryInterface(IMediaSeeking)", hr);
  CComRef<IQuenVantrel> pControl;
  hr = m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&pControl));
  if (FAILED(hr)) return Fail(pWhat, "QueryInterface(IQuenVantrel)", hr);
  // Settings first: they shape the pins that SetSource builds.
  hr = pControl->SetBuildMode(nBuildMode);
  if (FAILED(hr)) return Fail(pWhat, "SetBuildMode", hr);
  hr = pControl->SetSource(pSource);
  if (FAILED(hr)) return Fail(pWhat, "SetSource", hr);
  // Every seek a benchmark asks for is carried out, even one to where the filter is.
  hr = pControl->SetForceSeek(1);
  if (FAILED(hr)) return Fail(pWhat, "SetForceSeek", hr);

  hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                        reinterpret_cast<void**>(&m_pGraph));
  if (FAILED(hr)) return Fail(pWhat, "creating the filter graph", hr);
  hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl));
  if (SUCCEEDED(hr)) {
    hr = m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvent));
  }
  if (FAILED(hr)) return Fail(pWhat, "QueryInterface(IMediaControl, IMediaEvent)", hr);
  hr = m_pGraph->AddFilter(m_pFilter, L"Tessor Quen Vantrel");
  if (FAILED(hr)) return Fail(pWhat, "AddFilter(source)", hr);
  return S_OK;
}

HRESULT CExportRig::RemoveClock(std::string* pWhat) {
  CComRef<IMediaFilter> pMediaFilter;
  HRESULT hr = m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter));
  // Without this call the graph would choose a clock of its own when run, and a renderer could
  // then hold each sample until its presentation time.
  if (SUCCEEDED(hr)) hr = pMediaFilter->SetSyncSource(NULL);
  if (FAILED(hr)) return Fail(pWhat, "SetSyncSource(NULL)", hr);
  return S_OK;
}

HRESULT CExportRig::ConnectRenderer(REFGUID videoSubtype, REFCLSID clsidRenderer,
                                    std::string* pWhat) {
  HRESULT hr = CoCreateInstance(clsidRenderer, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&m_pRenderer));
  if (FAILED(hr)) return Fail(pWhat, "creating the renderer", hr);
  hr = m_pGraph->AddFilter(m_pRenderer, L"renderer");
  if (FAILED(hr)) return Fail(pWhat, "AddFilter(renderer)", hr);
  CComRef<IEnumPins> pEnum;
  CComRef<IPin> pOut, pIn;
  hr = m_pFilter->EnumPins(&pEnum);
  // Next answers S_FALSE, which is a success code, when there is no pin left. Comparing with S_OK
  // turns that into a failure instead of letting a null pin through.
  if (SUCCEEDED(hr)) hr = pEnum->Next(1, &pOut, NULL) == S_OK ? S_OK : E_UNEXPECTED;
  if (FAILED(hr)) return Fail(pWhat, "the filter's pin", hr);
  pEnum.Release();
  hr = m_pRenderer->EnumPins(&pEnum);
  if (SUCCEEDED(hr)) hr = pEnum->Next(1, &pIn, NULL) == S_OK ? S_OK : E_UNEXPECTED;
  if (FAILED(hr)) return Fail(pWhat, "the renderer's pin", hr);

  CComRef<IEnumMediaTypes> pTypes;
  hr = pOut->EnumMediaTypes(&pTypes);
  if (FAILED(hr)) return Fail(pWhat, "EnumMediaTypes", hr);
  AM_MEDIA_TYPE* pmt = NULL;
  // The first offered type of the wanted subtype decides: if the renderer refuses it, the search
  // ends with that error and later types are not tried. The type is freed on every pass, so the
  // comparison is kept in bWanted and the connection made before DeleteMediaType.
  while (pTypes->Next(1, &pmt, NULL) == S_OK) {
    const BOOL bWanted = IsEqualGUID(pmt->subtype, videoSubtype);
    if (bWanted) hr = m_pGraph->ConnectDirect(pOut, pIn, pmt);
    DeleteMediaType(pmt);
    if (bWanted) return FAILED(hr) ? Fail(pWhat, "ConnectDirect(renderer)", hr) : S_OK;
  }
  return Fail(pWhat, "a type of the subtype asked", E_UNEXPECTED);
}

HRESULT CExportRig::ConnectSinks(const GUID* pVideoSubtype, int nPins, std::string* pWhat) {
  CComRef<IEnumPins> pEnum;
  HRESULT hr = m_pFilter->EnumPins(&pEnum);
  if (FAILED(hr)) return Fail(pWhat, "EnumPins", hr);
  CComRef<IPin> pPin;
  while (pEnum->Next(1, &pPin, NULL) == S_OK) {
    CComRef<CCountingSink> pSink;
    hr = CCountingSink::Create(&pSink, pVideoSubtype);
    if (FAILED(hr)) return Fail(pWhat, "creating a sink", hr);
    WCHAR szName[32];
    std::swprintf(szName, 32, L"sink %d", static_cast<int>(m_sinks.size()));
    hr = m_pGraph->AddFilter(pSink, szName);
    if (FAILED(hr)) return Fail(pWhat, "AddFilter(sink)", hr);
    // Recorded before the connection is tried, so that TearDown also takes a sink out of the graph
    // when ConnectDirect fails.
    m_sinks.push_back(pSink);
    // No type is given, so the two pins agree on one themselves; the sink's own type check limits
    // that to PCM audio or the chosen video subtype.
    hr = m_pGraph->ConnectDirect(pPin, pSink->InputPin(), NULL);
    if (FAILED(hr)) return Fail(pWhat, "ConnectDirect", hr);
  }
  // Catches too many pins as well as too few, because the loop connects whatever the filter
  // exposes.
  if (static_cast<int>(m_sinks.size()) != nPins) {
    return Fail(pWhat, "one pin per stream", E_UNEXPECTED);
  }
  return S_OK;
}

// The graph must be stopped: clearing a tally while the worker still delivers would mix two
// exports in one count.
HRESULT CExportRig::Rewind() {
  for (const CComRef<CCountingSink>& pSink : m_sinks) pSink->ResetTally();
  return Seek(0);
}

HRESULT CExportRig::Seek(REFERENCE_TIME rtPosition) {
  // SetPositions takes a pointer to a modifiable value, hence the local copy. The stop position is
  // left as it is.
  LONGLONG llStart = rtPosition;
  return m_pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, NULL,
                                  AM_SEEKING_NoPositioning);
}

// Returns with the graph still running, whatever the outcome, so the caller has to call Stop. The
// timeout has to fit in a LONG, because GetEvent takes a signed wait.
HRESULT CExportRig::RunToCompletion(DWORD dwTimeoutMs) {
  HRESULT hr = m_pControl->Run();
  if (FAILED(hr)) return hr;
  const DWORD dwStart = GetTickCount();
  // E_ABORT doubles as the mark for "no failure seen yet". If the time runs out it is returned
  // unchanged; a failure event replaces it with E_FAIL, which is then returned at completion or at
  // the timeout.
  HRESULT hrResult = E_ABORT;
  // The unsigned subtraction gives the right elapsed time even when the tick count wraps. With a
  // timeout of 120000 and 30000 already waited, the next GetEvent may take 90000 ms, so unrelated
  // events do not extend the total.
  for (DWORD dwWaited = 0; dwWaited < dwTimeoutMs; dwWaited = GetTickCount() - dwStart) {
    LONG lCode = 0;
    LONG_PTR lParam1 = 0, lParam2 = 0;
    const LONG lWaitMs = static_cast<LONG>(dwTimeoutMs - dwWaited);
    if (m_pEvent->GetEvent(&lCode, &lParam1, &lParam2, lWaitMs) != S_OK) {
      continue;
    }
    m_pEvent->FreeEventParams(lCode, lParam1, lParam2);
    if (lCode == EC_COMPLETE) return hrResult == E_ABORT ? S_OK : hrResult;
    if (lCode == VT_EC_FETCH_FAILED || lCode == VT_EC_DELIVER_FAILED) hrResult = E_FAIL;
    if (lCode == EC_ERRORABORT || lCode == EC_USERABORT) {
      // The parameter is read here as a plain status code, not a pointer, so it is still usable
      // after FreeEventParams. A value that is not a failure code becomes E_FAIL.
      return FAILED(static_cast<HRESULT>(lParam1)) ? static_cast<HRESULT>(lParam1) : E_FAIL;
    }
  }
  return hrResult;
}

// Without a control interface, as after a build that failed early, there is nothing to stop and
// the call succeeds.
HRESULT CExportRig::Stop() { return m_pControl ? m_pControl->Stop() : S_OK; }

HRESULT CExportRig::ExportOnce(LONGLONG cbPerStream, REFERENCE_TIME rtEnd, DWORD dwTimeoutMs,
                               ExportTimes* pTimes, std::string* pWhat) {
  HRESULT hr = Rewind();
  if (FAILED(hr)) return Fail(pWhat, "rewinding to 0", hr);
  pTimes->dRunAt = BenchSeconds();
  hr = RunToCompletion(dwTimeoutMs);
  const double dComplete = BenchSeconds();
  // Stop comes before any result is examined, so a failed or timed-out run does not leave the
  // graph running. The completion time is taken first, which keeps the cost of stopping out of
  // dRunSeconds.
  const HRESULT hrStop = Stop();
  pTimes->dRunSeconds = dComplete - pTimes->dRunAt;
  pTimes->dStopSeconds = BenchSeconds() - dComplete;
  if (FAILED(hr)) return Fail(pWhat, "the export", hr);
  if (FAILED(hrStop)) return Fail(pWhat, "Stop", hrStop);
  *pWhat = Verify(cbPerStream, rtEnd);
  return pWhat->empty() ? S_OK : E_FAIL;
}

std::string CExportRig::ProtocolBreach() const {
  for (size_t i = 0; i < m_sinks.size(); ++i) {
    const std::vector<std::string> breaches = m_sinks[i]->Violations();
    if (!breaches.empty()) {
      return "stream " + std::to_string(i) + " broke its protocol: " + breaches.front();
    }
  }
  return std::string();
}

// The end time must match to the 100 ns unit, while the message shows whole milliseconds:
// 600,000,000 units print as 60000 ms. A smaller deviation therefore fails without being visible
// in the text. A protocol breach is reported ahead of wrong totals.
std::string CExportRig::Verify(LONGLONG cbExpected, REFERENCE_TIME rtEnd) const {
  const std::string strBreach = ProtocolBreach();
  if (!strBreach.empty()) return strBreach;
  for (size_t i = 0; i < m_sinks.size(); ++i) {
    const SinkTally tally = m_sinks[i]->Tally();
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  "stream %d: %ld samples, %lld of %lld bytes, %ld gaps, %ld end-of-streams, "
                  "ends at %lld ms",
                  static_cast<int>(i), static_cast<long>(tally.nSamples),
                  static_cast<long long>(tally.cbBytes), static_cast<long long>(cbExpected),
                  static_cast<long>(tally.nGaps), static_cast<long>(tally.nEndOfStreams),
                  static_cast<long long>(tally.rtEnd / 10000));
    if (tally.cbBytes != cbExpected || tally.nGaps != 0 || tally.nEndOfStreams != 1 ||
        tally.rtEnd != rtEnd) {
      return szText;
    }
  }
  return std::string();
}

// Also runs on a half-built rig, hence the null checks. The graph is stopped before its filters
// are removed, and they are removed while it still exists, so that none is left joined to a graph
// that is gone. The last references to the filters are dropped after that.
void CExportRig::TearDown() {
  if (m_pControl) m_pControl->Stop();
  if (m_pGraph) {
    for (const CComRef<CCountingSink>& pSink : m_sinks) m_pGraph->RemoveFilter(pSink);
    if (m_pRenderer) m_pGraph->RemoveFilter(m_pRenderer);
    if (m_pFilter) m_pGraph->RemoveFilter(m_pFilter);
  }
  m_pEvent.Release();
  m_pControl.Release();
  m_pGraph.Release();
  m_sinks.clear();
  m_pRenderer.Release();
  m_pSeeking.Release();
  m_pFilter.Release();
}
