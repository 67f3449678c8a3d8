// The stand-in's filter graph manager (CLSID_FilterGraph): just enough graph for the tests and
// tools to make the same calls on Linux as against the platform's graph on Windows.
//
// It holds the filters it was given, connects pins directly (no intelligent connect, no
// rendering), hands Stop, Pause and Run to the filters downstream first, and queues the filters'
// events. It has no clock of its own: filters run without one (start time 0) unless the
// application sets one through IMediaFilter::SetSyncSource or a filter offers one to
// SetDefaultSyncSource.
//
// Threads: the application calls every method; filters call Notify from any thread, also while
// the application waits in GetEvent or WaitForCompletion.
// Lock order: m_csGraph, then the filters' own locks (state changes are called under it), then
// the event queue's lock (a filter may Notify from inside a state change).
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "filter_graph_events.h"
#include "filter_graph_ref.h"

class CFilterGraph final : public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaFilter,
                           public IMediaEventSink {
 public:
  // The class factory's creation: no aggregation; *ppv receives the one reference.
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
  STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Reconnect(IPin* ppin) override;
  STDMETHODIMP Disconnect(IPin* ppin) override;
  STDMETHODIMP SetDefaultSyncSource() override;

  // IGraphBuilder: Connect is a direct connection; nothing is rendered or loaded.
  STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
  STDMETHODIMP Render(IPin* ppinOut) override;
  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                               IBaseFilter** ppFilter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;

  // IDispatch, for IMediaControl and IMediaEventEx: not provided.
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

  // IMediaControl (Pause and Stop serve IMediaFilter too). Run from Stopped pauses first.
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
  STDMETHODIMP RenderFile(BSTR strFilename) override;
  STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
  STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
  STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
  STDMETHODIMP StopWhenReady() override;

  // IMediaEvent / IMediaEventEx
  STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
  STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                        LONG msTimeout) override;
  STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
  STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
  STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
  STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
  STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
  STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

  // IPersist / IMediaFilter
  STDMETHODIMP GetClassID(CLSID* pClassID) override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

  // IMediaEventSink
  STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

 private:
  struct CMember {
    CStandinRef<IBaseFilter> pFilter;
    std::wstring name;
  };

  CFilterGraph() = default;
  ~CFilterGraph();

  // The state changes, each handing the filters their call downstream first. A failing Pause
  // or Run ends at the first failing filter and leaves the graph's state as it was (the filters
  // already changed are stopped by the next Stop, which reaches every filter).
  HRESULT StopLocked();
  HRESULT PauseLocked();
  HRESULT RunLocked(REFERENCE_TIME tStart);
  HRESULT GetStateLocked(DWORD dwMilliSecsTimeout, FILTER_STATE* pState);
  HRESULT SetSyncSourceLocked(IReferenceClock* pClock);

  std::vector<IBaseFilter*> FiltersLocked() const;
  std::vector<IBaseFilter*> RenderersLocked() const;
  std::vector<CMember>::iterator FindMemberLocked(IBaseFilter* pFilter);
  bool PinInGraphLocked(IPin* pPin) const;
  // pName, or pName with a number appended when another filter has that name already.
  std::wstring UniqueNameLocked(LPCWSTR pName, bool* pbRenamed) const;
  // The clock's time, 0 without a clock (or when it fails).
  REFERENCE_TIME ClockTimeLocked() const;
  // The teardown, in the order of the platform's graph: every pin of every filter disconnected,
  // then each filter told it left (JoinFilterGraph(NULL, NULL), then SetSyncSource(NULL) when
  // the graph had a clock), then the references dropped.
  void DisconnectAll();
  void LeaveGraphLocked(IBaseFilter* pFilter);
  void ReleaseMembers();

  std::atomic<ULONG> m_cRef{1};
  CGraphEvents m_events;  // its own lock; no graph lock needed to notify or read events

  // The graph lock: re-entrant, so a filter may call back into the graph from inside a state
  // change or JoinFilterGraph on the same thread.
  std::recursive_mutex m_csGraph;
  std::vector<CMember> m_members;              // guarded by m_csGraph; in the order added
  FILTER_STATE m_state = State_Stopped;        // guarded by m_csGraph
  CStandinRef<IReferenceClock> m_pClock;       // guarded by m_csGraph
  REFERENCE_TIME m_tStart = 0;                 // guarded by m_csGraph: the filters' start time
  REFERENCE_TIME m_tPausedAt = 0;              // guarded by m_csGraph: clock time of the Pause
  bool m_bHasRun = false;                      // guarded by m_csGraph: ran since last Stop
};
