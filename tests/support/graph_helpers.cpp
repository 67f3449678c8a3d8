/*
 * Builds, drives and dismantles a DirectShow filter graph for tests, turning failed HRESULTs into
 * assertion failures that carry the call's name and code. Create obtains the graph and two further
 * interfaces on it; the calls that build or run the graph report an error while the interface they
 * need is absent. Filters that join through Add are also listed in m_Filters, from which Remove
 * and TearDown work when they undo connections. Waiting for an event drains the graph's queue and
 * moves the events it passes over to m_OtherEvents.
 */
#include "tests/support/graph_helpers.h"

#include <evcode.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/message_wait.h"

// Formats the number first and then searches the table, so a code that is not listed still comes
// back as bare hex. S_FALSE, for example, gives "0x00000001 (S_FALSE)".
std::string HResultText(HRESULT hr) {
  struct Named {
    HRESULT hr;
    const char* pszName;
  };
  static const Named kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_FAIL, "E_FAIL"},
      {E_POINTER, "E_POINTER"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ABORT, "E_ABORT"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {VFW_E_NOT_CONNECTED, "VFW_E_NOT_CONNECTED"},
      {VFW_E_NO_ALLOCATOR, "VFW_E_NO_ALLOCATOR"},
      {VFW_E_ALREADY_CONNECTED, "VFW_E_ALREADY_CONNECTED"},
      {VFW_E_NO_ACCEPTABLE_TYPES, "VFW_E_NO_ACCEPTABLE_TYPES"},
      {VFW_E_TYPE_NOT_ACCEPTED, "VFW_E_TYPE_NOT_ACCEPTED"},
      {VFW_E_NOT_STOPPED, "VFW_E_NOT_STOPPED"},
      {VFW_E_WRONG_STATE, "VFW_E_WRONG_STATE"},
      {VFW_E_NOT_COMMITTED, "VFW_E_NOT_COMMITTED"},
      {VFW_E_NOT_FOUND, "VFW_E_NOT_FOUND"},
  };
  char szHex[16];
  std::snprintf(szHex, sizeof szHex, "0x%08lx", static_cast<unsigned long>(hr));
  for (const Named& named : kNames) {
    if (named.hr == hr) return std::string(szHex) + " (" + named.pszName + ")";
  }
  return szHex;
}

// Tests with SUCCEEDED, so S_FALSE and other non-negative codes pass. Callers that have already
// seen FAILED(hr) use it just to build the failure text.
testing::AssertionResult Succeeded(HRESULT hr, const char* pszCall) {
  if (SUCCEEDED(hr)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << pszCall << " failed with " << HResultText(hr);
}

std::string GraphEventText(const GraphEvent& event) {
  char szText[96];
  std::snprintf(szText, sizeof szText, "event 0x%lx (0x%llx, 0x%llx)",
                static_cast<unsigned long>(static_cast<ULONG>(event.lCode)),
                static_cast<unsigned long long>(event.lParam1),
                static_cast<unsigned long long>(event.lParam2));
  return szText;
}

size_t CountEvents(const std::vector<GraphEvent>& events, LONG lCode) {
  return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                           [lCode](const GraphEvent& e) { return e.lCode == lCode; }));
}

CTestGraph::~CTestGraph() { TearDown(); }

// A failure partway leaves the interfaces already obtained in their members, and TearDown releases
// them. COM must be initialised first, as CoCreateInstance needs it.
testing::AssertionResult CTestGraph::Create() {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_pGraph));
  if (FAILED(hr)) return Succeeded(hr, "CoCreateInstance(CLSID_FilterGraph)");
  if (!m_pGraph) return testing::AssertionFailure() << "the filter graph came back NULL";
  hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMediaControl)");
  hr = m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvent));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMediaEvent)");
  if (!m_pControl || !m_pEvent) return testing::AssertionFailure() << "a graph face came back NULL";
  return testing::AssertionSuccess();
}

testing::AssertionResult CTestGraph::Add(IBaseFilter* pFilter, LPCWSTR pszName) {
  if (!m_pGraph) return testing::AssertionFailure() << "no graph (Create first)";
  if (!pFilter) return testing::AssertionFailure() << "no filter to add";
  HRESULT hr = m_pGraph->AddFilter(pFilter, pszName);
  if (FAILED(hr)) return Succeeded(hr, "IFilterGraph::AddFilter");
  // Listed only once the graph has accepted the filter. A non-empty list therefore also means that
  // m_pGraph is set, which DisconnectPins relies on when TearDown calls it.
  m_Filters.emplace_back(pFilter);
  return testing::AssertionSuccess();
}

testing::AssertionResult CTestGraph::AddNew(REFCLSID clsid, LPCWSTR pszName,
                                            IBaseFilter** ppFilter) {
  if (ppFilter) *ppFilter = NULL;
  CComRef<IBaseFilter> pFilter;
  HRESULT hr = CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&pFilter));
  if (FAILED(hr)) return Succeeded(hr, "CoCreateInstance of the filter");
  if (!pFilter) return testing::AssertionFailure() << "the filter came back NULL";
  testing::AssertionResult added = Add(pFilter, pszName);
  // The caller gets the local reference only after the filter has joined. If Add fails, *ppFilter
  // stays NULL and pFilter lets go of the filter on return.
  if (added && ppFilter) *ppFilter = pFilter.Detach();
  return added;
}

testing::AssertionResult CTestGraph::ConnectDirect(IPin* pOut, IPin* pIn,
                                                   const AM_MEDIA_TYPE* pmt) {
  if (!m_pGraph) return testing::AssertionFailure() << "no graph (Create first)";
  if (!pOut || !pIn) return testing::AssertionFailure() << "a pin to connect is NULL";
  return Succeeded(m_pGraph->ConnectDirect(pOut, pIn, pmt), "IGraphBuilder::ConnectDirect");
}

testing::AssertionResult CTestGraph::ConnectFilters(IBaseFilter* pUpstream,
                                                    IBaseFilter* pDownstream,
                                                    const AM_MEDIA_TYPE* pmt) {
  CComRef<IPin> pOut, pIn;
  HRESULT hr = FindPin(pUpstream, PINDIR_OUTPUT, NULL, &pOut);
  if (FAILED(hr)) return Succeeded(hr, "finding the upstream output pin");
  hr = FindPin(pDownstream, PINDIR_INPUT, NULL, &pIn);
  if (FAILED(hr)) return Succeeded(hr, "finding the downstream input pin");
  return ConnectDirect(pOut, pIn, pmt);
}

testing::AssertionResult CTestGraph::RemoveClock() {
  if (!m_pGraph) return testing::AssertionFailure() << "no graph (Create first)";
  CComRef<IMediaFilter> pMediaFilter;
  HRESULT hr = m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMediaFilter)");
  if (!pMediaFilter) return testing::AssertionFailure() << "IMediaFilter came back NULL";
  // An explicit NULL also keeps the graph from choosing a default clock of its own when it runs.
  return Succeeded(pMediaFilter->SetSyncSource(NULL), "IMediaFilter::SetSyncSource(NULL)");
}

// Without a control interface, before Create or after TearDown, this and the three methods below
// answer E_UNEXPECTED.
HRESULT CTestGraph::Run() { return m_pControl ? m_pControl->Run() : E_UNEXPECTED; }

HRESULT CTestGraph::Pause() { return m_pControl ? m_pControl->Pause() : E_UNEXPECTED; }

HRESULT CTestGraph::Stop() { return m_pControl ? m_pControl->Stop() : E_UNEXPECTED; }

HRESULT CTestGraph::GetState(LONG lMsTimeout, OAFilterState* pState) {
  return m_pControl ? m_pControl->GetState(lMsTimeout, pState) : E_UNEXPECTED;
}

// Polls without a time-out and blocks only once the queue is empty. Events passed over by an
// earlier wait are not looked at again, so a test that expects two codes in either order must also
// check OtherEvents.
testing::AssertionResult CTestGraph::WaitForEvent(LONG lCode, DWORD dwMs, GraphEvent* pEvent) {
  if (!m_pEvent) return testing::AssertionFailure() << "no graph (Create first)";
  OAEVENT hQueued = 0;  // the graph's own, signalled while events are queued
  HRESULT hr = m_pEvent->GetEventHandle(&hQueued);
  if (FAILED(hr)) return Succeeded(hr, "IMediaEvent::GetEventHandle");
  const ULONGLONG ullDeadline = GetTickCount64() + dwMs;
  for (;;) {
    GraphEvent event;
    hr = m_pEvent->GetEvent(&event.lCode, &event.lParam1, &event.lParam2, 0);
    // E_ABORT means that the queue is empty, and only then is the deadline checked. With dwMs 0,
    // events already queued are therefore still read before the wait fails.
    if (hr == E_ABORT) {
      const ULONGLONG ullNow = GetTickCount64();
      if (ullNow < ullDeadline) {
        // Wine's graph may also answer E_ABORT while its handle is still signalled, right after
        // its queue ran empty; only the deadline ends the wait.
        WaitServingMessages(reinterpret_cast<HANDLE>(hQueued),
                            static_cast<DWORD>(ullDeadline - ullNow));
        continue;
      }
      testing::AssertionResult failure = testing::AssertionFailure();
      failure << "no event 0x" << std::hex << static_cast<ULONG>(lCode) << std::dec << " within "
              << dwMs << " ms; other events:";
      for (const GraphEvent& other : m_OtherEvents) failure << " " << GraphEventText(other);
      return failure;
    }
    if (FAILED(hr)) return Succeeded(hr, "IMediaEvent::GetEvent");
    // Frees whatever the parameters refer to, so the values kept in event serve as plain numbers:
    // a string or interface pointer among them must not be followed.
    m_pEvent->FreeEventParams(event.lCode, event.lParam1, event.lParam2);
    if (event.lCode == lCode) {
      if (pEvent) *pEvent = event;
      return testing::AssertionSuccess();
    }
    m_OtherEvents.push_back(event);
  }
}

void CTestGraph::DisconnectPins(IBaseFilter* pFilter) {
  CComRef<IEnumPins> pEnum;
  if (FAILED(pFilter->EnumPins(&pEnum)) || !pEnum) return;
  for (;;) {
    CComRef<IPin> pPin;
    ULONG cFetched = 0;
    if (pEnum->Next(1, &pPin, &cFetched) != S_OK || !pPin) break;
    CComRef<IPin> pPeer;
    if (FAILED(pPin->ConnectedTo(&pPeer)) || !pPeer) continue;
    // IFilterGraph::Disconnect breaks one end only, so each connection takes two calls. The peer
    // is fetched beforehand because a disconnected pin no longer gives it.
    m_pGraph->Disconnect(pPeer);
    m_pGraph->Disconnect(pPin);
  }
}

testing::AssertionResult CTestGraph::Remove(IBaseFilter* pFilter) {
  if (!m_pGraph) return testing::AssertionFailure() << "no graph (Create first)";
  auto member = std::find_if(m_Filters.begin(), m_Filters.end(),
                             [pFilter](const CComRef<IBaseFilter>& p) { return p == pFilter; });
  if (member == m_Filters.end()) return testing::AssertionFailure() << "not added here";
  DisconnectPins(pFilter);
  HRESULT hr = m_pGraph->RemoveFilter(pFilter);
  if (FAILED(hr)) return Succeeded(hr, "IFilterGraph::RemoveFilter");
  // Erased only after the graph has let go, so a filter whose removal failed stays listed for
  // TearDown, though its pins have already been through DisconnectPins.
  m_Filters.erase(member);
  return testing::AssertionSuccess();
}

// Stops first, because pins refuse to disconnect while their filter is active. A second call finds
// the pointers NULL and the list empty, and does nothing.
void CTestGraph::TearDown() {
  if (m_pControl) m_pControl->Stop();
  for (const CComRef<IBaseFilter>& pFilter : m_Filters) DisconnectPins(pFilter);
  for (const CComRef<IBaseFilter>& pFilter : m_Filters) {
    m_pGraph->RemoveFilter(pFilter);
    // The entry in m_Filters still holds the filter here, so it can be called after the graph has
    // dropped it.
    pFilter->SetSyncSource(NULL);
  }
  m_Filters.clear();
  m_pEvent.Release();
  m_pControl.Release();
  m_pGraph.Release();
}
