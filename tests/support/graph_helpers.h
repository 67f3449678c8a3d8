// Building, connecting and running a filter graph the same way on both targets: the platform's
// graph manager on Windows (Wine's under test), the stand-in's on Linux. Helpers that can fail
// return testing::AssertionResult, so a failure is reported at the caller's line with the
// HRESULT that caused it:
//     ASSERT_TRUE(graph.ConnectDirect(pOut, pIn));
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseclasses/com_base.h"
#include "baseclasses/com_helpers.h"
#include "tests/support/test_timeouts.h"

// "0x8004020a" and, for the codes tests meet most, its name.
std::string HResultText(HRESULT hr);

// SUCCEEDED(hr), or a failure that names the call and the code.
testing::AssertionResult Succeeded(HRESULT hr, const char* pszCall);

// One notification taken from IMediaEvent::GetEvent.
struct GraphEvent {
  LONG lCode = 0;
  LONG_PTR lParam1 = 0;
  LONG_PTR lParam2 = 0;
};

std::string GraphEventText(const GraphEvent& event);
// How many of events have the code lCode.
size_t CountEvents(const std::vector<GraphEvent>& events, LONG lCode);

class CTestGraph {
 public:
  CTestGraph() = default;
  ~CTestGraph();  // TearDown
  CTestGraph(const CTestGraph&) = delete;
  CTestGraph& operator=(const CTestGraph&) = delete;

  // CoCreateInstance(CLSID_FilterGraph) with its IMediaControl and IMediaEvent faces.
  testing::AssertionResult Create();
  // IFilterGraph::AddFilter; the graph then holds the filter until TearDown removes it.
  testing::AssertionResult Add(IBaseFilter* pFilter, LPCWSTR pszName);
  // Disconnects the filter's pins through the graph, both ends, then IFilterGraph::RemoveFilter
  // (the filter's JoinFilterGraph(NULL)); the graph must be stopped.
  testing::AssertionResult Remove(IBaseFilter* pFilter);
  // CoCreateInstance(clsid) of a platform filter, then Add. ppFilter may be NULL.
  testing::AssertionResult AddNew(REFCLSID clsid, LPCWSTR pszName, IBaseFilter** ppFilter);
  // IGraphBuilder::ConnectDirect: the output pin's Connect, no intermediate filters.
  testing::AssertionResult ConnectDirect(IPin* pOut, IPin* pIn, const AM_MEDIA_TYPE* pmt = NULL);
  // ConnectDirect from pUpstream's first output pin to pDownstream's first input pin.
  testing::AssertionResult ConnectFilters(IBaseFilter* pUpstream, IBaseFilter* pDownstream,
                                          const AM_MEDIA_TYPE* pmt = NULL);
  // IMediaFilter::SetSyncSource(NULL) on the graph: no clock, so renderers do not pace.
  testing::AssertionResult RemoveClock();

  // IMediaControl. Run may answer S_FALSE (the graph completes the change on its own thread).
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  // IMediaControl::GetState with a time-out; the graph's state through pState.
  HRESULT GetState(LONG lMsTimeout, OAFilterState* pState);

  // Takes notifications until one with lCode arrives (copied to *pEvent when given) or dwMs
  // has passed, serving the thread's window messages while it waits (message_wait.h). Every
  // other notification is kept, with its parameters, in OtherEvents.
  testing::AssertionResult WaitForEvent(LONG lCode, DWORD dwMs = kGenerousWaitMs,
                                        GraphEvent* pEvent = NULL);
  const std::vector<GraphEvent>& OtherEvents() const { return m_OtherEvents; }

  // Stop, then for every filter added here: Disconnect each connected pin, RemoveFilter (the
  // filter's JoinFilterGraph(NULL)) and SetSyncSource(NULL), the order the platform's graph
  // uses when it lets go of its filters; last the graph itself. Safe to call twice.
  void TearDown();

  IGraphBuilder* Builder() const { return m_pGraph.Get(); }
  IMediaControl* Control() const { return m_pControl.Get(); }
  IMediaEvent* Events() const { return m_pEvent.Get(); }

 private:
  // IFilterGraph::Disconnect on every connected pin of pFilter and on its peer.
  void DisconnectPins(IBaseFilter* pFilter);

  CComRef<IGraphBuilder> m_pGraph;
  CComRef<IMediaControl> m_pControl;
  CComRef<IMediaEvent> m_pEvent;
  std::vector<CComRef<IBaseFilter>> m_Filters;  // in the order added
  std::vector<GraphEvent> m_OtherEvents;
};
