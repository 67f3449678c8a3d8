/*
 * Holds a list of filters and drives them as one graph: it connects their pins, shares one
 * reference clock among them and moves them together between stopped, paused and running. Public
 * methods take m_csGraph and pass to helpers ending in Locked, which expect it held; the mutex is
 * recursive, so a filter called under it may call back into the graph on the same thread. State
 * changes walk the filters downstream first, and a run from stopped goes through pause. Pausing
 * from stopped opens a run in m_events and stopping closes it, while event posting and event waits
 * do without the graph lock.
 */
#include "filter_graph.h"

#include <algorithm>
#include <chrono>
#include <cwchar>

#include "filter_graph_enum.h"
#include "exception_wall.h"
#include "filter_graph_topology.h"

namespace {

using CGraphLock = std::lock_guard<std::recursive_mutex>;

// A state change keeps the first failure and otherwise reports S_FALSE when any filter did.
HRESULT CombineTransitionResult(HRESULT hrSoFar, HRESULT hrFilter) {
  if (FAILED(hrSoFar)) return hrSoFar;
  if (FAILED(hrFilter)) return hrFilter;
  // Success codes other than S_FALSE are flattened to S_OK. Results of S_OK, S_FALSE, S_OK combine
  // to S_FALSE, and a later E_FAIL would still replace that.
  return (hrSoFar == S_FALSE || hrFilter == S_FALSE) ? S_FALSE : S_OK;
}

// The time left of a GetState wait that is shared by every filter in turn.
class CWaitBudget {
 public:
  // The deadline is fixed once, at construction. For INFINITE it is computed too but not
  // consulted.
  explicit CWaitBudget(DWORD dwMilliSecs)
      : m_bInfinite(dwMilliSecs == INFINITE),
        m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliSecs)) {}
  DWORD Remaining() const {
    if (m_bInfinite) return INFINITE;
    // Whole milliseconds, rounded down, and 0 once the deadline has passed. With a budget of 500,
    // a first filter that takes 200 leaves the second about 300; a budget of 0 turns each wait
    // into a poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? DWORD(left.count()) : 0;
  }

 private:
  bool m_bInfinite;
  std::chrono::steady_clock::time_point m_deadline;
};

}  // namespace

HRESULT CFilterGraph::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = NULL;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  CFilterGraph* pGraph = new (std::nothrow) CFilterGraph;
  if (!pGraph) return E_OUTOFMEMORY;
  // An event object that failed to initialise is reported as lack of memory, and ppv then stays
  // NULL.
  HRESULT hr = pGraph->m_events.IsValid() ? pGraph->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
  // Gives up the reference held during creation. After a successful QueryInterface the caller's
  // reference keeps the graph alive; after a failure this call deletes it.
  pGraph->Release();
  return hr;
}

CFilterGraph::~CFilterGraph() {
  // The order a graph manager tears down in: stop, break every connection, tell each filter it
  // left the graph, then drop the references.
  GuardedCall([this]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    StopLocked();
    DisconnectAll();
    return S_OK;
  });
  // Stands outside the guarded block so that the filters are still told to leave and are released
  // when stopping or disconnecting threw, for instance while allocating a filter list.
  ReleaseMembers();
}

void CFilterGraph::DisconnectAll() {
  for (CMember& member : m_members) DisconnectPinsOfFilter(member.pFilter.Get());
}

void CFilterGraph::LeaveGraphLocked(IBaseFilter* pFilter) {
  pFilter->JoinFilterGraph(NULL, NULL);
  // Undoes the clock that AddFilter or SetSyncSourceLocked handed out. With no graph clock the
  // filter's sync source is left as it is.
  if (m_pClock) pFilter->SetSyncSource(NULL);
}

void CFilterGraph::ReleaseMembers() {
  CGraphLock lock(m_csGraph);
  for (CMember& member : m_members) LeaveGraphLocked(member.pFilter.Get());
  m_members.clear();
  // Cleared last, because LeaveGraphLocked looks at m_pClock to decide whether a filter has a
  // clock to give back.
  m_pClock.Clear();
}

// IUnknown

STDMETHODIMP CFilterGraph::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown gets the IGraphBuilder pointer every time, since COM identifies an object by
  // comparing its IUnknown pointers. The casts matter: each interface base has its own vtable
  // pointer, so a bare this would not do.
  if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder) {
    *ppv = static_cast<IGraphBuilder*>(this);
  } else if (riid == IID_IMediaControl) {
    *ppv = static_cast<IMediaControl*>(this);
  } else if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx) {
    *ppv = static_cast<IMediaEventEx*>(this);
  } else if (riid == IID_IPersist || riid == IID_IMediaFilter) {
    *ppv = static_cast<IMediaFilter*>(this);
  } else if (riid == IID_IMediaEventSink) {
    *ppv = static_cast<IMediaEventSink*>(this);
  } else {
    *ppv = NULL;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CFilterGraph::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) CFilterGraph::Release() {
  // The count is copied because the object may be gone by the return statement, when m_cRef can no
  // longer be read.
  const ULONG cRef = --m_cRef;
  if (cRef == 0) {
    // Filters leaving the graph during the teardown may still query and release it (the
    // event sink in JoinFilterGraph); the count held here keeps that from deleting it twice.
    m_cRef = 1;
    delete this;
  }
  return cRef;
}

// IFilterGraph

STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  if (!pFilter) return E_POINTER;
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    bool bRenamed = false;
    std::wstring name = UniqueNameLocked(pName, &bRenamed);
    // The member goes in before the filter is told, so the filter receives the name as stored and
    // is already found if it queries the graph from inside JoinFilterGraph.
    m_members.push_back(CMember{CStandinRef<IBaseFilter>(pFilter), std::move(name)});
    const HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(this),
                                                m_members.back().name.c_str());
    if (FAILED(hr)) {
      // The new member is still the last one, so this takes back exactly what was added, with its
      // reference.
      m_members.pop_back();
      return hr;
    }
    // SetSyncSourceLocked reached only the filters present at the time, so a later arrival gets
    // the current clock here.
    if (m_pClock) pFilter->SetSyncSource(m_pClock.Get());
    // VFW_S_DUPLICATE_NAME is a success code: the filter was added, only under another name than
    // the one asked for.
    return bRenamed ? VFW_S_DUPLICATE_NAME : S_OK;
  });
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  if (!pFilter) return E_POINTER;
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    auto member = FindMemberLocked(pFilter);
    // Membership is tested before state, so an unknown filter yields VFW_E_NOT_FOUND even while
    // the graph runs.
    if (member == m_members.end()) return VFW_E_NOT_FOUND;
    // Keeps the filter set fixed during a run, which the list of renderers given to m_events in
    // PauseLocked relies on.
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    DisconnectPinsOfFilter(pFilter);
    LeaveGraphLocked(pFilter);
    // Erased last: this drops the graph's reference, and the two calls above still use the filter.
    m_members.erase(member);
    return S_OK;
  });
}

STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    // The enumerator is given a list built under the lock, not a view of m_members, so later
    // additions and removals do not disturb that list.
    return CEnumFilterSnapshot::Create(FiltersLocked(), ppEnum);
  });
}

STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = NULL;
  if (!pName) return E_POINTER;
  CGraphLock lock(m_csGraph);
  for (const CMember& member : m_members) {
    // The comparison is exact, including case. UniqueNameLocked keeps names distinct, so there is
    // at most one match.
    if (member.name == pName) {
      *ppFilter = CStandinRef<IBaseFilter>(member.pFilter).Detach();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  if (!ppinOut || !ppinIn) return E_POINTER;
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    // Both owning filters must be members, otherwise a connection could reach a filter this graph
    // neither starts nor stops.
    if (!PinInGraphLocked(ppinOut) || !PinInGraphLocked(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    // The output pin leads the connection. A NULL pmt leaves the choice of media type to the pins.
    return ppinOut->Connect(ppinIn, pmt);
  });
}

STDMETHODIMP CFilterGraph::Reconnect(IPin* ppin) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::Disconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  CGraphLock lock(m_csGraph);
  // Breaks only this pin's side. As usual in DirectShow, the pin at the other end needs a call of
  // its own.
  return ppin->Disconnect();
}

STDMETHODIMP CFilterGraph::SetDefaultSyncSource() {
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    // A renderer's clock is preferred, which the downstream-first order gives; with no filter
    // offering one the graph runs without a clock, having none of its own.
    CStandinRef<IReferenceClock> pClock;
    for (IBaseFilter* pFilter : OrderDownstreamFirst(FiltersLocked())) {
      if (SUCCEEDED(pFilter->QueryInterface(IID_IReferenceClock,
                                            reinterpret_cast<void**>(pClock.Receive()))) &&
          pClock) {
        break;
      }
    }
    // If the loop found no clock, this passes NULL, which takes the previous clock away from the
    // graph and its filters.
    return SetSyncSourceLocked(pClock.Get());
  });
}

// IGraphBuilder

STDMETHODIMP CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
  // Only a direct connection is tried; no filter is inserted between the two pins.
  return ConnectDirect(ppinOut, ppinIn, NULL);
}

STDMETHODIMP CFilterGraph::Render(IPin* ppinOut) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) {
  return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                           IBaseFilter** ppFilter) {
  return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::SetLogFile(DWORD_PTR hFile) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::Abort() { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::ShouldOperationContinue() { return E_NOTIMPL; }

// IDispatch

STDMETHODIMP CFilterGraph::GetTypeInfoCount(UINT* pctinfo) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                         DISPID* rgDispId) {
  return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                  DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                  EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  return E_NOTIMPL;
}

// IMediaControl

STDMETHODIMP CFilterGraph::Run() {
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    // Returning before the start time is worked out leaves m_tStart as the running filters know
    // it.
    if (m_state == State_Running) return S_OK;
    // Without a clock the filters start at 0. With one, a new run starts now and a run resumed
    // from Pause is moved on by the time spent paused, so stream time carries on.
    REFERENCE_TIME tStart = 0;
    if (m_pClock) {
      const REFERENCE_TIME tNow = ClockTimeLocked();
      // m_bHasRun tells a pause after running from a pause straight out of stopped, where
      // m_tPausedAt has no meaning for this run. Example: started at 1000, paused at 5000, resumed
      // at 8000 gives 1000 + 3000 = 4000, so stream time goes on from 8000 - 4000 = 4000, where it
      // stood at the pause.
      tStart = (m_state == State_Paused && m_bHasRun) ? m_tStart + (tNow - m_tPausedAt) : tNow;
    }
    return RunLocked(tStart);
  });
}

STDMETHODIMP CFilterGraph::Pause() {
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    return PauseLocked();
  });
}

STDMETHODIMP CFilterGraph::Stop() {
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    return StopLocked();
  });
}

STDMETHODIMP CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
  if (!pfs) return E_POINTER;
  FILTER_STATE state = State_Stopped;
  // A negative timeout means wait without limit. The FILTER_STATE pointer selects the IMediaFilter
  // overload, which does the locking; pfs is written even when that call fails.
  const HRESULT hr = GetState(msTimeout < 0 ? INFINITE : DWORD(msTimeout), &state);
  *pfs = OAFilterState(state);
  return hr;
}

STDMETHODIMP CFilterGraph::RenderFile(BSTR strFilename) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) {
  return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::get_FilterCollection(IDispatch** ppUnk) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::get_RegFilterCollection(IDispatch** ppUnk) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::StopWhenReady() { return E_NOTIMPL; }

// IMediaEvent / IMediaEventEx

STDMETHODIMP CFilterGraph::GetEventHandle(OAEVENT* hEvent) {
  if (!hEvent) return E_POINTER;
  *hEvent = reinterpret_cast<OAEVENT>(m_events.Handle());
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                    LONG msTimeout) {
  return GuardedCall(
      [&]() -> HRESULT { return m_events.GetEvent(lEventCode, lParam1, lParam2, msTimeout); });
}

STDMETHODIMP CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  // Waits without taking m_csGraph, so another thread can still call Stop, whose EndRun makes this
  // wait return.
  return GuardedCall([&]() -> HRESULT { return m_events.WaitForCompletion(msTimeout, pEvCode); });
}

STDMETHODIMP CFilterGraph::CancelDefaultHandling(LONG lEvCode) {
  return m_events.SetDefaultHandling(lEvCode, false);
}

STDMETHODIMP CFilterGraph::RestoreDefaultHandling(LONG lEvCode) {
  return m_events.SetDefaultHandling(lEvCode, true);
}

// No event of this graph carries parameters that it allocated.
STDMETHODIMP CFilterGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
  return S_OK;
}

STDMETHODIMP CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
  return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) { return E_NOTIMPL; }

// IPersist / IMediaFilter

STDMETHODIMP CFilterGraph::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = CLSID_FilterGraph;
  return S_OK;
}

STDMETHODIMP CFilterGraph::Run(REFERENCE_TIME tStart) {
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    // The caller's start time is used unchanged; the correction for time spent paused belongs to
    // the Run without arguments.
    return RunLocked(tStart);
  });
}

STDMETHODIMP CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    return GetStateLocked(dwMilliSecsTimeout, State);
  });
}

STDMETHODIMP CFilterGraph::SetSyncSource(IReferenceClock* pClock) {
  return GuardedCall([&]() -> HRESULT {
    CGraphLock lock(m_csGraph);
    return SetSyncSourceLocked(pClock);
  });
}

STDMETHODIMP CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  CGraphLock lock(m_csGraph);
  *pClock = CStandinRef<IReferenceClock>(m_pClock).Detach();
  // Having no clock is not an error: the result is S_OK with a NULL pointer.
  return S_OK;
}

// IMediaEventSink

STDMETHODIMP CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  return GuardedCall([&]() -> HRESULT {
    // m_csGraph is deliberately not taken here. A filter's streaming thread may post an event
    // while Stop holds that lock and waits for the very same thread to finish.
    m_events.Notify(EventCode, EventParam1, EventParam2);
    return S_OK;
  });
}

// State changes

HRESULT CFilterGraph::StopLocked() {
  // The run ends first, so a completion wait returns and late EC_COMPLETEs no longer count.
  m_events.EndRun();
  HRESULT hr = S_OK;
  // There is no early return for a graph already stopped: a Pause that failed halfway leaves
  // m_state at State_Stopped with some filters paused, and this loop still reaches them. A failing
  // filter does not spare the others from being stopped either.
  for (IBaseFilter* pFilter : OrderDownstreamFirst(FiltersLocked())) {
    hr = CombineTransitionResult(hr, pFilter->Stop());
  }
  m_state = State_Stopped;
  // Makes the next Run start at the current clock time and not continue the old stream time.
  m_bHasRun = false;
  return hr;
}

HRESULT CFilterGraph::PauseLocked() {
  if (m_state == State_Paused) return S_OK;
  // Only a pause from stopped opens a new run, and it does so before any filter is paused, so
  // events posted during the transition already fall within it. Pausing a running graph keeps the
  // run that is open.
  const bool bFromStopped = m_state == State_Stopped;
  // Connections cannot change while the graph is not stopped, so the renderers found now are
  // the renderers of the whole run.
  if (bFromStopped) m_events.BeginRun(RenderersLocked());
  HRESULT hr = S_OK;
  for (IBaseFilter* pFilter : OrderDownstreamFirst(FiltersLocked())) {
    hr = CombineTransitionResult(hr, pFilter->Pause());
    if (FAILED(hr)) {
      // Closes the run opened above. m_state is not changed, so the graph still reports the state
      // it had before the call.
      if (bFromStopped) m_events.EndRun();
      return hr;
    }
  }
  // Must come before m_state changes, since it applies only when leaving the running state. Run
  // measures the length of the pause from this value.
  if (m_state == State_Running) m_tPausedAt = ClockTimeLocked();
  m_state = State_Paused;
  return hr;
}

HRESULT CFilterGraph::RunLocked(REFERENCE_TIME tStart) {
  if (m_state == State_Running) return S_OK;
  HRESULT hr = S_OK;
  if (m_state == State_Stopped) {
    // Filters expect to be paused before they run. A S_FALSE from this step stays in hr, so the
    // caller learns that a filter had not finished its transition.
    hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  for (IBaseFilter* pFilter : OrderDownstreamFirst(FiltersLocked())) {
    hr = CombineTransitionResult(hr, pFilter->Run(tStart));
    // After a failure here m_state remains State_Paused, also when the call began from stopped, so
    // a later Run tries the filters again.
    if (FAILED(hr)) return hr;
  }
  // Recorded only once every filter has accepted the start time; a resume after Pause is computed
  // from it.
  m_tStart = tStart;
  m_bHasRun = true;
  m_state = State_Running;
  return hr;
}

HRESULT CFilterGraph::GetStateLocked(DWORD dwMilliSecsTimeout, FILTER_STATE* pState) {
  *pState = m_state;
  // A filter still changing state outranks one that cannot cue; any failure outranks both.
  bool bIntermediate = false;
  bool bCantCue = false;
  // One budget covers the whole loop, so the total wait is about the requested timeout and not
  // that timeout multiplied by the number of filters.
  const CWaitBudget budget(dwMilliSecsTimeout);
  for (IBaseFilter* pFilter : OrderDownstreamFirst(FiltersLocked())) {
    FILTER_STATE filterState = State_Stopped;
    const HRESULT hr = pFilter->GetState(budget.Remaining(), &filterState);
    // Filters further on are not asked. The caller's state already holds m_state, the graph's own
    // view.
    if (FAILED(hr)) return hr;
    if (hr == VFW_S_STATE_INTERMEDIATE) bIntermediate = true;
    if (hr == VFW_S_CANT_CUE) bCantCue = true;
  }
  if (bIntermediate) return VFW_S_STATE_INTERMEDIATE;
  return bCantCue ? VFW_S_CANT_CUE : S_OK;
}

HRESULT CFilterGraph::SetSyncSourceLocked(IReferenceClock* pClock) {
  HRESULT hr = S_OK;
  for (const CMember& member : m_members) {
    const HRESULT hrFilter = member.pFilter->SetSyncSource(pClock);
    // Every filter is offered the clock even after one refuses it; the first failure is what gets
    // returned.
    if (SUCCEEDED(hr) && FAILED(hrFilter)) hr = hrFilter;
  }
  // Replaced after the loop, so the graph's reference keeps the old clock alive while the filters
  // switch over. The new clock is stored even if a filter failed.
  m_pClock = CStandinRef<IReferenceClock>(pClock);
  return hr;
}

// Helpers

std::vector<IBaseFilter*> CFilterGraph::FiltersLocked() const {
  // The pointers carry no references of their own. They are good only while the lock is held and
  // the members stay in the list.
  std::vector<IBaseFilter*> filters;
  filters.reserve(m_members.size());
  for (const CMember& member : m_members) filters.push_back(member.pFilter.Get());
  return filters;
}

std::vector<IBaseFilter*> CFilterGraph::RenderersLocked() const {
  std::vector<IBaseFilter*> renderers;
  for (const CMember& member : m_members) {
    if (IsRendererFilter(member.pFilter.Get())) renderers.push_back(member.pFilter.Get());
  }
  return renderers;
}

std::vector<CFilterGraph::CMember>::iterator CFilterGraph::FindMemberLocked(IBaseFilter* pFilter) {
  // Matches by pointer value, so callers must pass the same IBaseFilter pointer that was added.
  // The iterator does not survive the next insertion or erasure.
  return std::find_if(m_members.begin(), m_members.end(),
                      [pFilter](const CMember& member) { return member.pFilter.Get() == pFilter; });
}

bool CFilterGraph::PinInGraphLocked(IPin* pPin) const {
  IBaseFilter* pOwner = OwnerOfPin(pPin);
  // A pin without an owner counts as outside the graph.
  return pOwner && std::any_of(m_members.begin(), m_members.end(), [&](const CMember& member) {
           return member.pFilter.Get() == pOwner;
         });
}

std::wstring CFilterGraph::UniqueNameLocked(LPCWSTR pName, bool* pbRenamed) const {
  const std::wstring requested = pName ? pName : L"";
  auto taken = [this](const std::wstring& name) {
    return std::any_of(m_members.begin(), m_members.end(),
                       [&](const CMember& member) { return member.name == name; });
  };
  *pbRenamed = false;
  // A free name is returned as it is, whatever its length; only names that get a number are
  // shortened.
  if (!requested.empty() && !taken(requested)) return requested;
  // Room for " 0001" and the terminator within a FILTER_INFO name.
  const std::wstring base = requested.substr(0, MAX_FILTER_NAME - 7);
  // If "Src" is taken, the candidates are "Src 0001", "Src 0002" and so on until one is free. A
  // NULL or empty name becomes "0001" and is not reported as renamed, as nothing was asked for.
  // MAX_FILTER_NAME is 128, so the base keeps at most 121 characters, and with the five of " 0001"
  // and the terminator that makes 127.
  for (unsigned n = 1;; ++n) {
    wchar_t suffix[16];
    swprintf(suffix, 16, base.empty() ? L"%04u" : L" %04u", n);
    std::wstring candidate = base + suffix;
    if (!taken(candidate)) {
      *pbRenamed = !requested.empty();
      return candidate;
    }
  }
}

REFERENCE_TIME CFilterGraph::ClockTimeLocked() const {
  REFERENCE_TIME tNow = 0;
  // A failing clock may have written something to tNow, so it is reset and reads as 0, the same as
  // having no clock.
  if (m_pClock && FAILED(m_pClock->GetTime(&tNow))) tNow = 0;
  return tNow;
}
