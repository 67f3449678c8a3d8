// The stand-in's filter graph: membership, the order state changes reach the filters, the
// event queue across threads, renderer completion and the teardown, seen through small fakes.
#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "graph_test_fakes.h"

namespace {

// The top bit is set, so as a LONG the value is negative. The cast gives it the type GetEvent
// returns, so codes compare as equal without mixing signed and unsigned.
const LONG kPrivateEvent = LONG(0x84000025);
// Bounds a wait that ends as soon as what it waits for happens.
const LONG kGenerousMs = 10000;

// Holds one graph with the interfaces the tests use, and the first reference on every fake filter.
// Filters therefore outlive the graph, and a test can still inspect them after the graph has let
// go.
class FilterGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&m_pGraph)),
              S_OK);
    ASSERT_EQ(Query(IID_IMediaControl, &m_pControl), S_OK);
    ASSERT_EQ(Query(IID_IMediaEventEx, &m_pEvents), S_OK);
    ASSERT_EQ(Query(IID_IMediaFilter, &m_pMediaFilter), S_OK);
  }
  void TearDown() override {
    // The graph goes first, so that it can still call its filters while it shuts down; then the
    // fixture drops its filter references, and COM is closed once no object is left.
    ReleaseGraph();
    for (CFakeFilter* pFilter : m_filters) pFilter->Release();
    CoUninitialize();
  }

  // The reference obtained belongs to the caller, who must release it. T has to be the interface
  // that riid names, since the cast does not check it.
  template <class T>
  HRESULT Query(REFIID riid, T** pp) {
    return m_pGraph->QueryInterface(riid, reinterpret_cast<void**>(pp));
  }
  // Pointers are set to NULL after their release, so a second call does nothing.
  // ReleaseStopsDisconnectsAndLeaves relies on that: it calls this itself, and TearDown calls it
  // again.
  void ReleaseGraph() {
    for (IUnknown* p : std::initializer_list<IUnknown*>{m_pControl, m_pEvents, m_pMediaFilter}) {
      if (p) p->Release();
    }
    m_pControl = NULL;
    m_pEvents = NULL;
    m_pMediaFilter = NULL;
    if (m_pGraph) m_pGraph->Release();
    m_pGraph = NULL;
  }

  // A fake filter the fixture owns, not yet in the graph.
  CFakeFilter* MakeFilter(const std::string& name, int cInputs, int cOutputs) {
    CFakeFilter* pFilter = new CFakeFilter(name, &m_log);
    // Inputs are added before outputs, which fixes the pin numbers: a filter with one input and
    // one output has its input at Pin(0) and its output at Pin(1).
    for (int i = 0; i < cInputs; ++i) pFilter->AddPin(PINDIR_INPUT);
    for (int i = 0; i < cOutputs; ++i) pFilter->AddPin(PINDIR_OUTPUT);
    m_filters.push_back(pFilter);
    return pFilter;
  }
  // S_OK is expected, so the name must be new to the graph; a repeated name gives the success code
  // VFW_S_DUPLICATE_NAME and fails the check.
  CFakeFilter* AddFilter(const std::string& name, int cInputs, int cOutputs) {
    CFakeFilter* pFilter = MakeFilter(name, cInputs, cOutputs);
    EXPECT_EQ(m_pGraph->AddFilter(pFilter, std::wstring(name.begin(), name.end()).c_str()), S_OK);
    return pFilter;
  }
  // Connects exactly these two pins, with no media type asked for. The output pin comes first.
  void Connect(CFakePin* pOut, CFakePin* pIn) {
    ASSERT_EQ(m_pGraph->ConnectDirect(pOut, pIn, NULL), S_OK);
  }
  // The smallest playing graph: "source" with one output connected to "sink", a renderer.
  void AddSourceToSink(CFakeFilter** ppSource, CFakeFilter** ppSink) {
    *ppSource = AddFilter("source", 0, 1);
    *ppSink = AddFilter("sink", 1, 0);
    Connect((*ppSource)->Pin(0), (*ppSink)->Pin(0));
  }
  // The next queued event, or a failure when there is none.
  void ExpectEvent(LONG lCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    LONG lGot = 0;
    LONG_PTR lGot1 = 0, lGot2 = 0;
    // With a timeout of 0 the event has to be in the queue already; callers must make sure that
    // whoever sends it has finished.
    ASSERT_EQ(m_pEvents->GetEvent(&lGot, &lGot1, &lGot2, 0), S_OK);
    EXPECT_EQ(lGot, lCode);
    EXPECT_EQ(lGot1, lParam1);
    EXPECT_EQ(lGot2, lParam2);
  }
  void ExpectNoEvent() {
    LONG lGot = 0;
    LONG_PTR lGot1 = 0, lGot2 = 0;
    // An empty queue answers a zero timeout with E_ABORT. An event that is there after all is
    // taken out, and its code appears in the message.
    EXPECT_EQ(m_pEvents->GetEvent(&lGot, &lGot1, &lGot2, 0), E_ABORT) << "event " << lGot;
  }
  // The handle travels as an integer type and is cast back here. It stays the graph's own, so
  // callers wait on it but do not close it.
  HANDLE EventHandle() {
    OAEVENT hEvent = 0;
    EXPECT_EQ(m_pEvents->GetEventHandle(&hEvent), S_OK);
    return reinterpret_cast<HANDLE>(hEvent);
  }

  // The filters keep writing to this log through its address, up to their release in TearDown; as
  // a member it outlives that.
  CCallLog m_log;
  std::vector<CFakeFilter*> m_filters;
  IGraphBuilder* m_pGraph = NULL;
  IMediaControl* m_pControl = NULL;
  IMediaEventEx* m_pEvents = NULL;
  IMediaFilter* m_pMediaFilter = NULL;
};

// A name that is not in the list gives order.size(), a position behind every entry that was found.
size_t PositionOf(const std::vector<std::string>& order, const std::string& name) {
  return size_t(std::find(order.begin(), order.end(), name) - order.begin());
}

// COM identity: asking any interface of an object for IUnknown must give the same pointer. Each
// face is taken from the graph and asked back, and the result is compared with the one identity.
TEST_F(FilterGraphTest, EveryFaceIsOneObject) {
  IUnknown* pIdentity = NULL;
  ASSERT_EQ(Query(IID_IUnknown, &pIdentity), S_OK);
  for (REFIID riid : {IID_IFilterGraph, IID_IGraphBuilder, IID_IMediaControl, IID_IMediaEvent,
                      IID_IMediaEventEx, IID_IMediaFilter, IID_IPersist, IID_IMediaEventSink}) {
    IUnknown* pFace = NULL;
    ASSERT_EQ(Query(riid, &pFace), S_OK);
    IUnknown* pBack = NULL;
    ASSERT_EQ(pFace->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pBack)), S_OK);
    EXPECT_EQ(pBack, pIdentity);
    pBack->Release();
    pFace->Release();
  }
  pIdentity->Release();

  IUnknown* pInner = NULL;
  // The graph is offered as the outer object of a second one. Aggregation is refused, and the out
  // pointer must be null afterwards.
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, m_pGraph, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&pInner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(pInner, nullptr);
}

TEST_F(FilterGraphTest, AddFilterJoinsUnderAUniqueName) {
  IFilterGraph* pAsGraph = NULL;
  ASSERT_EQ(Query(IID_IFilterGraph, &pAsGraph), S_OK);
  CFakeFilter* pFirst = AddFilter("sink", 1, 0);
  EXPECT_EQ(pFirst->Graph(), pAsGraph);
  EXPECT_EQ(pFirst->JoinedName(), L"sink");

  CFakeFilter* pSecond = MakeFilter("second", 1, 0);
  // A success code, not a failure: the filter does join, but under a name the graph chose, which
  // the lookup below then uses to find it.
  EXPECT_EQ(m_pGraph->AddFilter(pSecond, L"sink"), VFW_S_DUPLICATE_NAME);
  EXPECT_NE(pSecond->JoinedName(), L"sink");
  CFakeFilter* pUnnamed = MakeFilter("unnamed", 1, 0);
  EXPECT_EQ(m_pGraph->AddFilter(pUnnamed, NULL), S_OK);
  EXPECT_FALSE(pUnnamed->JoinedName().empty());

  for (CFakeFilter* pFilter : {pFirst, pSecond, pUnnamed}) {
    IBaseFilter* pFound = NULL;
    ASSERT_EQ(m_pGraph->FindFilterByName(pFilter->JoinedName().c_str(), &pFound), S_OK);
    EXPECT_EQ(pFound, pFilter);
    // FindFilterByName returns a counted reference even though the test already knows the filter.
    pFound->Release();
  }
  IBaseFilter* pFound = NULL;
  EXPECT_EQ(m_pGraph->FindFilterByName(L"nobody", &pFound), VFW_E_NOT_FOUND);
  EXPECT_EQ(pFound, nullptr);

  IEnumFilters* pEnum = NULL;
  ASSERT_EQ(m_pGraph->EnumFilters(&pEnum), S_OK);
  IBaseFilter* listed[4] = {};
  ULONG cListed = 0;
  // Four are asked for and three exist, so Next fills three, reports S_FALSE and sets the count.
  // Only the first cListed entries may be used.
  EXPECT_EQ(pEnum->Next(4, listed, &cListed), S_FALSE);
  ASSERT_EQ(cListed, 3u);
  for (ULONG i = 0; i < cListed; ++i) {
    // The fixture's list is in the order of creation, here also the order of joining, so this
    // checks the order of the enumeration as well.
    EXPECT_EQ(listed[i], m_filters[i]);
    listed[i]->Release();
  }
  pEnum->Release();
  pAsGraph->Release();
}

TEST_F(FilterGraphTest, RemoveFilterDisconnectsLeavesAndReleases) {
  CFakeFilter* pSource = NULL;
  CFakeFilter* pSink = NULL;
  AddSourceToSink(&pSource, &pSink);

  // Any state other than stopped blocks a removal, and Pause is enough to show it. The refused
  // call must leave the filter in place for the removal below to succeed.
  ASSERT_EQ(m_pControl->Pause(), S_OK);
  EXPECT_EQ(m_pGraph->RemoveFilter(pSink), VFW_E_NOT_STOPPED);
  ASSERT_EQ(m_pControl->Stop(), S_OK);

  // Drops the calls made while joining and pausing, so that the log shows what the removal alone
  // caused.
  m_log.Clear();
  ASSERT_EQ(m_pGraph->RemoveFilter(pSink), S_OK);
  EXPECT_FALSE(pSource->Pin(0)->IsConnected());
  EXPECT_FALSE(pSink->Pin(0)->IsConnected());
  EXPECT_EQ(pSink->Graph(), nullptr);
  // Only the removed filter is told that it left; the source stays a member although its
  // connection is broken.
  EXPECT_EQ(m_log.FiltersCalled("JoinFilterGraph(NULL)"), std::vector<std::string>{"sink"});
  EXPECT_EQ(pSink->RefCount(), 1u) << "only the fixture's reference is left";
  EXPECT_EQ(m_pGraph->RemoveFilter(pSink), VFW_E_NOT_FOUND);
}

// One pin in the graph is not enough: both ways of connecting check the two owners, and the
// refusal must leave the source's pin free.
TEST_F(FilterGraphTest, ConnectDirectRefusesPinsOutsideTheGraph) {
  CFakeFilter* pSource = AddFilter("source", 0, 1);
  CFakeFilter* pStranger = MakeFilter("stranger", 1, 0);
  EXPECT_EQ(m_pGraph->ConnectDirect(pSource->Pin(0), pStranger->Pin(0), NULL), VFW_E_NOT_IN_GRAPH);
  EXPECT_EQ(m_pGraph->Connect(pSource->Pin(0), pStranger->Pin(0)), VFW_E_NOT_IN_GRAPH);
  EXPECT_FALSE(pSource->Pin(0)->IsConnected());
}

// source feeds a transform and a second renderer; the transform feeds the first renderer, and
// one more sink is connected to nothing. Whatever order the filters were added in, every filter
// gets each state change before the filters upstream of it.
class FilterGraphStateOrder : public FilterGraphTest,
                              public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(FilterGraphStateOrder, ReachesDownstreamFiltersFirst) {
  std::map<std::string, CFakeFilter*> byName;
  for (const std::string& name : GetParam()) {
    // The pin counts follow from the role, not from the position: the source has two outputs, the
    // transform one input and one output, and the rest a single input.
    const int cInputs = name == "source" ? 0 : 1;
    const int cOutputs = name == "source" ? 2 : name == "transform" ? 1 : 0;
    byName[name] = AddFilter(name, cInputs, cOutputs);
  }
  Connect(byName["source"]->Pin(0), byName["transform"]->Pin(0));
  // Pin(1) is the transform's output, since its input was added first as Pin(0).
  Connect(byName["transform"]->Pin(1), byName["renderA"]->Pin(0));
  Connect(byName["source"]->Pin(1), byName["renderB"]->Pin(0));

  const struct {
    const char* pCall;
    // A pointer to the interface method lets one loop drive all three changes; the string beside
    // it is the name under which the fakes log the call.
    HRESULT (STDMETHODCALLTYPE IMediaControl::*pfnChange)();
  } steps[] = {{"Pause", &IMediaControl::Pause},
               {"Run", &IMediaControl::Run},
               {"Stop", &IMediaControl::Stop}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.pCall);
    m_log.Clear();
    ASSERT_EQ((m_pControl->*step.pfnChange)(), S_OK);
    const std::vector<std::string> order = m_log.FiltersCalled(step.pCall);
    // All five filters get the call exactly once, the unconnected one included. Its place is not
    // checked, as it has no neighbour to be ordered against.
    ASSERT_EQ(order.size(), 5u);
    // Only the pairs joined by connections are compared. For example renderA, renderB, transform,
    // source passes, and so does renderA, transform, renderB, source.
    EXPECT_LT(PositionOf(order, "renderA"), PositionOf(order, "transform"));
    EXPECT_LT(PositionOf(order, "transform"), PositionOf(order, "source"));
    EXPECT_LT(PositionOf(order, "renderB"), PositionOf(order, "source"));
  }
}

// The orders differ in whether upstream filters join before or after downstream ones, so an
// implementation that just walks its list forwards or backwards would fail at least one.
INSTANTIATE_TEST_SUITE_P(
    AddOrders, FilterGraphStateOrder,
    ::testing::Values(std::vector<std::string>{"source", "transform", "renderA", "renderB", "loose"},
                      std::vector<std::string>{"loose", "renderB", "transform", "source", "renderA"},
                      std::vector<std::string>{"renderA", "source", "loose", "transform", "renderB"}));

TEST_F(FilterGraphTest, RunFromStoppedPausesEveryFilterFirst) {
  CFakeFilter* pSource = NULL;
  CFakeFilter* pSink = NULL;
  AddSourceToSink(&pSource, &pSink);
  m_log.Clear();

  ASSERT_EQ(m_pControl->Run(), S_OK);
  // The whole graph is paused before the first filter runs, and in both passes the sink comes
  // before the source.
  const std::vector<std::string> expected = {"sink.Pause", "source.Pause", "sink.Run",
                                             "source.Run"};
  EXPECT_EQ(m_log.Entries(), expected);
  EXPECT_EQ(pSource->LastStartTime(), 0) << "no clock: start time 0";
  EXPECT_EQ(pSink->LastStartTime(), 0);

  OAFilterState state = -1;
  EXPECT_EQ(m_pControl->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);

  // Running a graph that already runs must reach no filter, and going back to Pause passes through
  // no other state.
  m_log.Clear();
  ASSERT_EQ(m_pControl->Run(), S_OK);
  EXPECT_TRUE(m_log.Entries().empty()) << "already running";
  ASSERT_EQ(m_pControl->Pause(), S_OK);
  EXPECT_EQ(m_log.Entries(), (std::vector<std::string>{"sink.Pause", "source.Pause"}));
}

// With a clock a new run starts at the clock's time, and a run resumed from Pause is moved on by
// the time spent paused so that stream time carries on where it stopped.
TEST_F(FilterGraphTest, StartTimeFollowsTheClock) {
  CFakeFilter* pSink = AddFilter("sink", 1, 0);
  CFakeClock* pClock = new CFakeClock;
  pClock->m_tNow = 1000;
  ASSERT_EQ(m_pMediaFilter->SetSyncSource(pClock), S_OK);
  EXPECT_EQ(pSink->Clock(), pClock);

  // The first run starts at 1000. Pausing at 1500 freezes stream time at 500; resuming at 2500
  // after 1000 paused moves the start to 2000, and 2500 - 2000 is 500 again.
  ASSERT_EQ(m_pControl->Run(), S_OK);
  EXPECT_EQ(pSink->LastStartTime(), 1000);
  pClock->m_tNow = 1500;
  ASSERT_EQ(m_pControl->Pause(), S_OK);
  pClock->m_tNow = 2500;
  ASSERT_EQ(m_pControl->Run(), S_OK);
  EXPECT_EQ(pSink->LastStartTime(), 2000);
  ASSERT_EQ(m_pControl->Stop(), S_OK);
  pClock->m_tNow = 3000;
  // Stop ends the run, so nothing is carried over and the start time is simply the clock's current
  // 3000.
  ASSERT_EQ(m_pControl->Run(), S_OK);
  EXPECT_EQ(pSink->LastStartTime(), 3000);

  ASSERT_EQ(m_pMediaFilter->Stop(), S_OK);
  ASSERT_EQ(m_pMediaFilter->Run(777), S_OK);
  EXPECT_EQ(pSink->LastStartTime(), 777) << "IMediaFilter::Run passes its start time on";

  IReferenceClock* pGot = NULL;
  ASSERT_EQ(m_pMediaFilter->GetSyncSource(&pGot), S_OK);
  EXPECT_EQ(pGot, pClock);
  // GetSyncSource handed out a counted reference. The line after it drops the test's own one from
  // construction, while the graph still holds the clock.
  pGot->Release();
  pClock->Release();
}

TEST_F(FilterGraphTest, GetStateForwardsTheFiltersAnswers) {
  CFakeFilter* pSource = NULL;
  CFakeFilter* pSink = NULL;
  AddSourceToSink(&pSource, &pSink);
  ASSERT_EQ(m_pControl->Pause(), S_OK);

  // The graph reports the gravest of its filters' answers: a failure beats
  // VFW_S_STATE_INTERMEDIATE, which beats VFW_S_CANT_CUE, which beats S_OK. The cases put the
  // deciding answer sometimes at the source and sometimes at the sink.
  struct Case {
    HRESULT hrSource, hrSink, hrGraph;
  } const cases[] = {
      {S_OK, S_OK, S_OK},
      {VFW_S_CANT_CUE, S_OK, VFW_S_CANT_CUE},
      {S_OK, VFW_S_STATE_INTERMEDIATE, VFW_S_STATE_INTERMEDIATE},
      {VFW_S_CANT_CUE, VFW_S_STATE_INTERMEDIATE, VFW_S_STATE_INTERMEDIATE},
      {E_FAIL, VFW_S_STATE_INTERMEDIATE, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.hrSource << " " << c.hrSink);
    pSource->m_hrGetState = c.hrSource;
    pSink->m_hrGetState = c.hrSink;
    OAFilterState state = -1;
    EXPECT_EQ(m_pControl->GetState(INFINITE, &state), c.hrGraph);
    // The state is filled in for every case, even when the call returns a failure.
    EXPECT_EQ(state, State_Paused);
  }
}

// A filter that fails Pause ends the transition there: the filters upstream of it are not
// paused, the graph stays stopped, and Stop still reaches every filter.
TEST_F(FilterGraphTest, FailedPauseLeavesTheGraphStopped) {
  CFakeFilter* pSource = NULL;
  CFakeFilter* pSink = NULL;
  AddSourceToSink(&pSource, &pSink);
  pSink->m_hrPause = VFW_E_NO_ALLOCATOR;

  // Run pauses a stopped graph first, so the sink's Pause error comes back from Run, and no filter
  // is told to run.
  EXPECT_EQ(m_pControl->Run(), VFW_E_NO_ALLOCATOR);
  EXPECT_EQ(m_log.FiltersCalled("Pause"), std::vector<std::string>{"sink"});
  EXPECT_TRUE(m_log.FiltersCalled("Run").empty());
  OAFilterState state = -1;
  EXPECT_EQ(m_pControl->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  LONG lCode = -1;
  // Without a run there is nothing to wait for, a further sign that the failed start left the
  // graph stopped.
  EXPECT_EQ(m_pEvents->WaitForCompletion(0, &lCode), VFW_E_WRONG_STATE);

  m_log.Clear();
  // The graph already counts as stopped, but Stop must not be skipped for that reason: filters may
  // have been left part of the way into the change.
  EXPECT_EQ(m_pControl->Stop(), S_OK);
  EXPECT_EQ(m_log.FiltersCalled("Stop"), (std::vector<std::string>{"sink", "source"}));
}

// Workers post private events with their parameters while the application thread reads them:
// nothing is lost, each worker's events keep their order, and the handle is signalled exactly
// while events are queued.
TEST_F(FilterGraphTest, EventsCrossThreadsWithTheirParameters) {
  CFakeFilter* pSource = AddFilter("source", 0, 1);
  HANDLE hQueued = EventHandle();
  EXPECT_EQ(WaitForSingleObject(hQueued, 0), DWORD(WAIT_TIMEOUT));
  ExpectNoEvent();

  const int cWorkers = 3;
  const int cEventsEach = 200;
  std::vector<std::thread> workers;
  // Each worker sends its own number and a running index as the two parameters, which lets the
  // reader check order and completeness per worker.
  for (int w = 0; w < cWorkers; ++w) {
    workers.emplace_back([pSource, w] {
      for (int i = 0; i < cEventsEach; ++i) pSource->SendEvent(kPrivateEvent, w, i);
    });
  }
  // The index expected next from each worker. Events of different workers may mix freely, so only
  // the order within one worker is checked.
  std::vector<LONG_PTR> nextOf(cWorkers, 0);
  for (int received = 0; received < cWorkers * cEventsEach; ++received) {
    LONG lCode = 0;
    LONG_PTR lWorker = -1, lIndex = -1;
    // The handle has to be signalled before each of the 600 reads. If one read cleared it while
    // events were still queued, this wait could run out.
    ASSERT_EQ(WaitForSingleObject(hQueued, kGenerousMs), DWORD(WAIT_OBJECT_0));
    ASSERT_EQ(m_pEvents->GetEvent(&lCode, &lWorker, &lIndex, kGenerousMs), S_OK);
    ASSERT_EQ(lCode, kPrivateEvent);
    ASSERT_TRUE(lWorker >= 0 && lWorker < cWorkers);
    ASSERT_EQ(lIndex, nextOf[lWorker]++);
    // Reading an event obliges the reader to free its parameters with the same three values, for
    // private codes as well.
    EXPECT_EQ(m_pEvents->FreeEventParams(lCode, lWorker, lIndex), S_OK);
  }
  // A thread object that is still joinable when destroyed ends the program. After the joins no
  // worker can post, so the queue must be empty and the handle unset.
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(WaitForSingleObject(hQueued, 0), DWORD(WAIT_TIMEOUT));
  ExpectNoEvent();

  LONG lCode = 0;
  LONG_PTR lParam = 0;
  EXPECT_EQ(m_pEvents->GetEvent(NULL, &lParam, &lParam, 0), E_POINTER);
  EXPECT_EQ(m_pEvents->GetEvent(&lCode, NULL, &lParam, 0), E_POINTER);
}

TEST_F(FilterGraphTest, GetEventWaitsForAnEventFromAnotherThread) {
  CFakeFilter* pSource = AddFilter("source", 0, 1);
  // The event may arrive before or after GetEvent starts waiting; both orders must give the same
  // result.
  std::thread worker([pSource] { pSource->SendEvent(EC_USER + 1, 11, 22); });
  LONG lCode = 0;
  LONG_PTR lParam1 = 0, lParam2 = 0;
  EXPECT_EQ(m_pEvents->GetEvent(&lCode, &lParam1, &lParam2, INFINITE), S_OK);
  worker.join();
  EXPECT_EQ(lCode, EC_USER + 1);
  EXPECT_EQ(lParam1, 11);
  EXPECT_EQ(lParam2, 22);
}

// Two connected renderers and an unconnected sink (not a renderer). The graph's EC_COMPLETE
// comes once per run, after both renderers reported; a renderer reporting twice counts once.
TEST_F(FilterGraphTest, CompletionWaitsForEveryRendererOfTheRun) {
  CFakeFilter* pSource = AddFilter("source", 0, 2);
  CFakeFilter* pRenderA = AddFilter("renderA", 1, 0);
  CFakeFilter* pRenderB = AddFilter("renderB", 1, 0);
  AddFilter("loose", 1, 0);
  Connect(pSource->Pin(0), pRenderA->Pin(0));
  Connect(pSource->Pin(1), pRenderB->Pin(0));

  // The second pass shows that the reports are forgotten between runs: renderA and renderB must
  // both report again before the graph completes.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    ASSERT_EQ(m_pControl->Run(), S_OK);
    ASSERT_EQ(pRenderA->SendComplete(), S_OK);
    // Were this repeated report counted as a second renderer, the graph would complete here,
    // before renderB is done.
    ASSERT_EQ(pRenderA->SendComplete(), S_OK);
    ExpectNoEvent();
    ASSERT_EQ(pRenderB->SendComplete(), S_OK);
    ExpectEvent(EC_COMPLETE, S_OK, 0);
    // The run has completed already, so a late report is accepted but queues nothing more.
    ASSERT_EQ(pRenderB->SendComplete(), S_OK);
    ExpectNoEvent();
    ASSERT_EQ(m_pControl->Stop(), S_OK);
  }

  ASSERT_EQ(pRenderA->SendComplete(), S_OK);
  ASSERT_EQ(pRenderB->SendComplete(), S_OK);
  ExpectNoEvent();  // stopped: no run to complete
}

TEST_F(FilterGraphTest, CancelledDefaultHandlingQueuesEachRenderersReport) {
  CFakeFilter* pSource = NULL;
  CFakeFilter* pSink = NULL;
  AddSourceToSink(&pSource, &pSink);
  ASSERT_EQ(m_pEvents->CancelDefaultHandling(EC_COMPLETE), S_OK);
  // Only codes the graph handles by itself can be cancelled; a private event has no default
  // handling to turn off.
  EXPECT_EQ(m_pEvents->CancelDefaultHandling(kPrivateEvent), E_INVALIDARG);
  ASSERT_EQ(m_pControl->Run(), S_OK);

  ASSERT_EQ(pSink->SendComplete(), S_OK);
  // The queued report carries the sender as its second parameter. The cast to IBaseFilter comes
  // before the integer cast because a base pointer may differ from the CFakeFilter address.
  ExpectEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(pSink)));
  ExpectNoEvent();
  LONG lCode = 0;
  // Cancelling changes what is queued, not what is tracked: the run still counts as completed,
  // even after the event has been read.
  EXPECT_EQ(m_pEvents->WaitForCompletion(0, &lCode), S_OK);
  EXPECT_EQ(lCode, EC_COMPLETE);

  ASSERT_EQ(m_pEvents->RestoreDefaultHandling(EC_COMPLETE), S_OK);
  ASSERT_EQ(m_pControl->Stop(), S_OK);
  ASSERT_EQ(m_pControl->Run(), S_OK);
  ASSERT_EQ(pSink->SendComplete(), S_OK);
  // With default handling back, the second parameter is 0 again: the event comes from the graph
  // and not from one renderer.
  ExpectEvent(EC_COMPLETE, S_OK, 0);
}

TEST_F(FilterGraphTest, WaitForCompletionWhileStoppedIsWrongState) {
  // Starts at -1, so the 0 checked below shows that the code is cleared on failure too.
  LONG lCode = -1;
  EXPECT_EQ(m_pEvents->WaitForCompletion(0, &lCode), VFW_E_WRONG_STATE);
  EXPECT_EQ(lCode, 0);
  AddFilter("sink", 1, 0);
  ASSERT_EQ(m_pControl->Run(), S_OK);
  // While running, a wait that runs out gives E_ABORT, which tells "not finished yet" apart from
  // "not running".
  EXPECT_EQ(m_pEvents->WaitForCompletion(0, &lCode), E_ABORT);
  ASSERT_EQ(m_pControl->Stop(), S_OK);
  // A stopped graph must answer at once even with INFINITE, otherwise the test would hang here.
  EXPECT_EQ(m_pEvents->WaitForCompletion(INFINITE, &lCode), VFW_E_WRONG_STATE);
  EXPECT_EQ(m_pEvents->WaitForCompletion(0, NULL), E_POINTER);
}

// The wait ends with the renderer's report from another thread and leaves the queue as it was:
// the earlier private event and the graph's EC_COMPLETE are still there to read.
TEST_F(FilterGraphTest, WaitForCompletionLeavesEventsQueued) {
  CFakeFilter* pSource = NULL;
  CFakeFilter* pSink = NULL;
  AddSourceToSink(&pSource, &pSink);
  ASSERT_EQ(m_pControl->Run(), S_OK);

  std::thread renderer([pSource, pSink] {
    // Sent before the completion by the same thread, which fixes the order in which the two events
    // are read further down.
    pSource->SendEvent(kPrivateEvent, 0, 0);
    pSink->SendComplete();
  });
  LONG lCode = 0;
  EXPECT_EQ(m_pEvents->WaitForCompletion(kGenerousMs, &lCode), S_OK);
  renderer.join();
  EXPECT_EQ(lCode, EC_COMPLETE);
  ExpectEvent(kPrivateEvent, 0, 0);
  ExpectEvent(EC_COMPLETE, S_OK, 0);
  ExpectNoEvent();
}

TEST_F(FilterGraphTest, AbortsCompleteTheWaitWithTheirCode) {
  for (LONG lAbort : {LONG(EC_ERRORABORT), LONG(EC_USERABORT)}) {
    SCOPED_TRACE(lAbort);
    // Filters from the first pass stay in the graph, so each pass needs a name of its own for
    // AddFilter to return S_OK.
    CFakeFilter* pSource = AddFilter(lAbort == EC_ERRORABORT ? "errorSource" : "userSource", 0, 1);
    ASSERT_EQ(m_pControl->Run(), S_OK);
    ASSERT_EQ(pSource->SendEvent(lAbort, E_FAIL, 0), S_OK);
    LONG lCode = 0;
    // The abort was sent on this thread, so a zero timeout is enough: the wait must find the run
    // already ended.
    EXPECT_EQ(m_pEvents->WaitForCompletion(0, &lCode), S_OK);
    EXPECT_EQ(lCode, lAbort);
    // Read before the next pass, because the wait leaves the abort in the queue with the
    // parameters its sender gave.
    ExpectEvent(lAbort, E_FAIL, 0);
    ASSERT_EQ(m_pControl->Stop(), S_OK);
  }
}

// A completion wait on one thread ends when another thread stops the graph, whichever of the
// two comes first.
TEST_F(FilterGraphTest, StopEndsACompletionWait) {
  AddFilter("sink", 1, 0);
  ASSERT_EQ(m_pControl->Run(), S_OK);
  // Starts as S_OK, which differs from the expected result, and is written by the waiter thread;
  // it may be read only after the join.
  HRESULT hrWait = S_OK;
  std::thread waiter([this, &hrWait] {
    LONG lCode = 0;
    hrWait = m_pEvents->WaitForCompletion(INFINITE, &lCode);
  });
  ASSERT_EQ(m_pControl->Stop(), S_OK);
  waiter.join();
  EXPECT_EQ(hrWait, VFW_E_WRONG_STATE);
}

// Releasing the graph stops it, breaks every connection, tells every filter it left, and gives
// back every reference, in that order.
TEST_F(FilterGraphTest, ReleaseStopsDisconnectsAndLeaves) {
  CFakeFilter* pSource = NULL;
  CFakeFilter* pSink = NULL;
  AddSourceToSink(&pSource, &pSink);
  CFakeClock* pClock = new CFakeClock;
  ASSERT_EQ(m_pMediaFilter->SetSyncSource(pClock), S_OK);
  ASSERT_EQ(m_pControl->Run(), S_OK);
  m_log.Clear();

  ReleaseGraph();
  const std::vector<std::string> log = m_log.Entries();
  // Gives the position of an entry in the log, or log.size() when it is missing, so a missing
  // entry on the left of a comparison fails it.
  auto at = [&log](const std::string& entry) {
    return size_t(std::find(log.begin(), log.end(), entry) - log.begin());
  };
  for (const std::string name : {"source", "sink"}) {
    SCOPED_TRACE(name);
    ASSERT_LT(at(name + ".JoinFilterGraph(NULL)"), log.size());
    // Every filter is stopped before either side is disconnected, and both sides are disconnected
    // before any filter is told that it left.
    EXPECT_LT(at(name + ".Stop"), at("source.Disconnect"));
    EXPECT_LT(at(name + ".Stop"), at("sink.Disconnect"));
    EXPECT_LT(at("source.Disconnect"), at(name + ".JoinFilterGraph(NULL)"));
    EXPECT_LT(at("sink.Disconnect"), at(name + ".JoinFilterGraph(NULL)"));
    EXPECT_LT(at(name + ".JoinFilterGraph(NULL)"), at(name + ".SetSyncSource(NULL)"));
  }
  EXPECT_FALSE(pSource->Pin(0)->IsConnected());
  EXPECT_FALSE(pSink->Pin(0)->IsConnected());
  // A count of 1 is the fixture's own reference; a connection or membership that still held one
  // would show as a higher number.
  EXPECT_EQ(pSource->RefCount(), 1u);
  EXPECT_EQ(pSink->RefCount(), 1u);
  EXPECT_EQ(pClock->Release(), 0u) << "the graph gave its clock reference back";
}

TEST_F(FilterGraphTest, SetDefaultSyncSourceWithoutAClockRunsClockless) {
  CFakeFilter* pSink = AddFilter("sink", 1, 0);
  ASSERT_EQ(m_pGraph->SetDefaultSyncSource(), S_OK);
  // Starts as a non-null dummy value, so the check below shows that a successful call stored null
  // for "no clock".
  IReferenceClock* pClock = reinterpret_cast<IReferenceClock*>(1);
  ASSERT_EQ(m_pMediaFilter->GetSyncSource(&pClock), S_OK);
  EXPECT_EQ(pClock, nullptr);
  EXPECT_EQ(pSink->Clock(), nullptr);
  ASSERT_EQ(m_pControl->Run(), S_OK);
  // Without a clock there is no time to start from, so the filters are given 0.
  EXPECT_EQ(pSink->LastStartTime(), 0);
}

}  // namespace
