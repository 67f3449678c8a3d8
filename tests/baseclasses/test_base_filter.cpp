// CBaseFilter: state changes over connected pins, events, clock, graph membership, pins by
// name and registration through the setup data.
#include "tests/baseclasses/kit_test_filters.h"

#include <gmock/gmock.h>

#include <atomic>
#include <string>

#include "tests/baseclasses/kit_test_support.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The state table spells this value out in "Run:Out:500", so change both together.
const REFERENCE_TIME kRunStart = 500;

enum Transition { kStop, kPause, kRun };

HRESULT Apply(CTestFilter* pFilter, Transition t) {
  switch (t) {
    case kStop:
      return pFilter->Stop();
    case kPause:
      return pFilter->Pause();
    case kRun:
      return pFilter->Run(kRunStart);
  }
  // Reached only with a value outside the enum.
  return E_UNEXPECTED;
}

// The source has "Out" connected and "Out2" unconnected. The calls of the measured transition
// only, after the preparing ones.
struct StateCase {
  const char* name;
  // Applied in order from the stopped state; each of these must return S_OK.
  std::vector<Transition> prepare;
  Transition transition;
  // Compared in order and in full with the logged state calls, so an extra call fails the case
  // too.
  std::vector<std::string> calls;
  FILTER_STATE state;
};

// Pausing a paused or running filter still logs Filter.Pause but does not activate the pin again.
// Running a stopped filter goes through Pause first, and running a running one reaches no pin.
// Out2 appears in no row because it is unconnected.
const StateCase kStateCases[] = {
    {"PauseFromStopped", {}, kPause, {"Filter.Pause", "Active:Out"}, State_Paused},
    {"RunFromStoppedPausesFirst", {}, kRun, {"Filter.Pause", "Active:Out", "Run:Out:500"},
     State_Running},
    {"RunFromPaused", {kPause}, kRun, {"Run:Out:500"}, State_Running},
    {"RunFromRunning", {kRun}, kRun, {}, State_Running},
    {"PauseFromPaused", {kPause}, kPause, {"Filter.Pause"}, State_Paused},
    {"PauseFromRunningKeepsPinsActive", {kRun}, kPause, {"Filter.Pause"}, State_Paused},
    {"StopFromRunning", {kRun}, kStop, {"Inactive:Out"}, State_Stopped},
    {"StopFromPaused", {kPause}, kStop, {"Inactive:Out"}, State_Stopped},
    {"StopFromStopped", {}, kStop, {}, State_Stopped},
};

// PinPairTest is a plain fixture, so the parameter comes in through WithParamInterface instead of
// TestWithParam.
class FilterStateChanges : public PinPairTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(FilterStateChanges, ReachConnectedPinsOnly) {
  const StateCase& c = GetParam();
  m_pOut->OfferAndAccept({MEDIASUBTYPE_YUY2});
  m_pIn->OfferAndAccept({MEDIASUBTYPE_YUY2});
  AddSecondOutputPin();
  ASSERT_EQ(S_OK, ConnectPins());
  for (Transition t : c.prepare) ASSERT_EQ(S_OK, Apply(m_pSource, t));
  // Connecting and preparing may log calls as well; clearing here leaves only those of the
  // measured transition.
  m_log.Clear();

  EXPECT_EQ(S_OK, Apply(m_pSource, c.transition));

  std::vector<std::string> calls;
  for (const std::string& call : m_log.Calls()) {
    // find() == 0 means "starts with". Inactive needs a test of its own, because its "active" is
    // neither capitalised nor at the start. Whatever else the log holds is left out of the
    // comparison.
    if (call.find("Active") == 0 || call.find("Inactive") == 0 || call.find("Run") == 0 ||
        call == "Filter.Pause") {
      calls.push_back(call);
    }
  }
  EXPECT_THAT(calls, ElementsAreArray(c.calls));
  EXPECT_EQ(c.state, m_pSource->State());
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(S_OK, m_pSource->GetState(0, &state));
  EXPECT_EQ(c.state, state);
  // IsActive and IsStopped are compared with FALSE first, so that any non-zero answer counts as
  // true.
  EXPECT_EQ(c.state != State_Stopped, m_pSource->IsActive() != FALSE);
  EXPECT_EQ(c.state == State_Stopped, m_pSource->IsStopped() != FALSE);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterStateChanges, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and contain only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

class BaseFilterTest : public PinPairTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, because the lines below use its pins.
    PinPairTest::SetUp();
    m_pOut->OfferAndAccept({MEDIASUBTYPE_YUY2});
    m_pIn->OfferAndAccept({MEDIASUBTYPE_YUY2});
  }
  // Both source pins connected: "Out" to the sink, "Out2" to a second sink.
  CTestOutputPin* ConnectTwoPins() {
    CTestOutputPin* pOut2 = AddSecondOutputPin();
    pOut2->OfferAndAccept({MEDIASUBTYPE_YUY2});
    // EXPECT, since ASSERT cannot be used in a function that returns a pointer.
    EXPECT_EQ(S_OK, ConnectPins());
    ConnectToSecondSink(pOut2);
    m_log.Clear();
    return pOut2;
  }
};

// Out activates, then Out2 refuses. Pause has to undo what it did so far: Out gets Inactive, Out2
// does not because it never became active, and the filter stays stopped with Out2's error as the
// result.
TEST_F(BaseFilterTest, FailedPauseDeactivatesThePinsItStarted) {
  CTestOutputPin* pOut2 = ConnectTwoPins();
  pOut2->m_hrActive = E_OUTOFMEMORY;

  EXPECT_EQ(E_OUTOFMEMORY, m_pSource->Pause());

  EXPECT_EQ(State_Stopped, m_pSource->State());
  EXPECT_THAT(m_log.Calls(), ElementsAre("Filter.Pause", "Active:Out", "Active:Out2", "Inactive:Out"));
  // Nothing stayed committed: the first pin's allocator hands out no buffer.
  IMediaSample* pSample = NULL;
  EXPECT_EQ(VFW_E_NOT_COMMITTED, m_pOut->GetDeliveryBuffer(&pSample, NULL, NULL, 0));

  pOut2->m_hrActive = S_OK;
  m_log.Clear();
  // A second Pause that activates both pins again shows that the failed one left nothing half
  // done.
  EXPECT_EQ(S_OK, m_pSource->Pause());
  EXPECT_THAT(m_log.Calls(), ElementsAre("Filter.Pause", "Active:Out", "Active:Out2"));
}

// Out fails first, but Out2 must still be told to stop. Stop returns E_FAIL from Out rather than
// the later E_UNEXPECTED, and the filter ends up stopped in spite of both errors.
TEST_F(BaseFilterTest, StopDeactivatesEveryPinAndKeepsTheFirstFailure) {
  CTestOutputPin* pOut2 = ConnectTwoPins();
  ASSERT_EQ(S_OK, m_pSource->Run(kRunStart));
  m_pOut->m_hrInactive = E_FAIL;
  pOut2->m_hrInactive = E_UNEXPECTED;
  m_log.Clear();

  EXPECT_EQ(E_FAIL, m_pSource->Stop());

  EXPECT_THAT(m_log.Calls(), ElementsAre("Inactive:Out", "Inactive:Out2"));
  EXPECT_EQ(State_Stopped, m_pSource->State());
  m_pOut->m_hrInactive = S_OK;
  pOut2->m_hrInactive = S_OK;
}

// Run on a stopped filter pauses it first. That step succeeds and is not undone when the pin then
// refuses to run, so the second Run starts from paused.
TEST_F(BaseFilterTest, RunThatAPinRefusesLeavesTheFilterPaused) {
  ASSERT_EQ(S_OK, ConnectPins());
  m_pOut->m_hrRun = E_FAIL;
  EXPECT_EQ(E_FAIL, m_pSource->Run(kRunStart));
  EXPECT_EQ(State_Paused, m_pSource->State());
  m_pOut->m_hrRun = S_OK;
  EXPECT_EQ(S_OK, m_pSource->Run(kRunStart));
  EXPECT_EQ(State_Running, m_pSource->State());
}

// Shared by the test and its polling thread. pFilter is set before the thread starts and does not
// change afterwards; the two flags are atomic because one side writes while the other may be
// reading.
struct StatePoller {
  CTestFilter* pFilter;
  std::atomic<bool> bStop{false};
  std::atomic<bool> bSawInvalidState{false};
};

DWORD WINAPI PollState(LPVOID pv) {
  StatePoller* pPoller = static_cast<StatePoller*>(pv);
  while (!pPoller->bStop.load()) {
    FILTER_STATE state;
    // Only S_OK is accepted, so an answer such as VFW_S_STATE_INTERMEDIATE in the middle of a
    // transition would count as invalid as well.
    if (pPoller->pFilter->GetState(0, &state) != S_OK ||
        (state != State_Stopped && state != State_Paused && state != State_Running)) {
      pPoller->bSawInvalidState = true;
    }
  }
  return 0;
}

TEST_F(BaseFilterTest, GetStateIsPolledFromAnotherThreadWithoutTheLock) {
  ASSERT_EQ(S_OK, ConnectPins());
  StatePoller poller;
  poller.pFilter = m_pSource;
  CTestThreads threads;
  threads.Start(PollState, &poller);
  // Repeated so that polls have many chances to land inside a transition.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(S_OK, m_pSource->Run(kRunStart));
    ASSERT_EQ(S_OK, m_pSource->Pause());
    ASSERT_EQ(S_OK, m_pSource->Stop());
  }
  // Has to come before Join, because the polling loop ends only when it sees this flag.
  poller.bStop = true;
  EXPECT_TRUE(threads.Join());
  EXPECT_FALSE(poller.bSawInvalidState);
}

// Goes through the cases in turn: no graph, a graph without an event sink, a graph with one, and a
// graph that the filter has left. Only the third delivers the event.
TEST_F(BaseFilterTest, NotifyEventNeedsTheGraphsSink) {
  EXPECT_EQ(E_NOTIMPL, m_pSource->NotifyEvent(EC_USERABORT, 1, 2));

  CFakeGraph* pSinklessGraph = new CFakeGraph(false);
  ASSERT_EQ(S_OK, m_pSource->JoinFilterGraph(pSinklessGraph, L"Source"));
  EXPECT_EQ(E_NOTIMPL, m_pSource->NotifyEvent(EC_USERABORT, 1, 2));
  // The filter leaves before the test releases the graph, because it holds no reference that would
  // keep the graph alive.
  ASSERT_EQ(S_OK, m_pSource->JoinFilterGraph(NULL, NULL));
  pSinklessGraph->Release();

  // S_FALSE is chosen because it differs from a plain S_OK, so the result below can only be the
  // sink's own.
  CFakeGraph* pGraph = new CFakeGraph(true, S_FALSE);
  ASSERT_EQ(S_OK, m_pSource->JoinFilterGraph(pGraph, L"Source"));
  EXPECT_EQ(S_FALSE, m_pSource->NotifyEvent(EC_USERABORT, 1, 2)) << "the sink's answer is returned";
  ASSERT_EQ(S_OK, m_pSource->JoinFilterGraph(NULL, NULL));
  EXPECT_EQ(E_NOTIMPL, m_pSource->NotifyEvent(EC_USERABORT, 1, 2)) << "a filter that left sends nothing";
  // Just the call made while joined arrived.
  EXPECT_EQ(1u, pGraph->Events().size());
  pGraph->Release();
}

struct EventCase {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
  bool bCarriesFilter;  // parameter 2 becomes the filter's IBaseFilter
};

// For EC_COMPLETE the filter puts its own IBaseFilter pointer in parameter 2, whatever the caller
// passed: the 1234 below is replaced. The other codes keep both parameters unchanged.
TEST_F(BaseFilterTest, NotifyEventPassesEventsThroughAndCompletionNamesTheFilter) {
  const EventCase cases[] = {
      {EC_COMPLETE, S_OK, 0, true},
      {EC_COMPLETE, E_FAIL, 1234, true},
      {EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0, false},
      {static_cast<LONG>(0x84000025), 0, 0, false},
      {EC_USER, -1, 77, false},
  };
  CFakeGraph* pGraph = new CFakeGraph();
  ASSERT_EQ(S_OK, m_pSource->JoinFilterGraph(pGraph, L"Source"));
  for (const EventCase& c : cases) {
    EXPECT_EQ(S_OK, m_pSource->NotifyEvent(c.code, c.param1, c.param2));
  }
  const std::vector<CFakeGraph::Event> events = pGraph->Events();
  // Must hold before the loop, which uses the same index for cases and events.
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].code, events[i].code);
    EXPECT_EQ(cases[i].param1, events[i].param1);
    // Cast to IBaseFilter before the conversion to a number, since an interface pointer can differ
    // from the address of the whole object.
    const LONG_PTR expected2 = cases[i].bCarriesFilter
                                   ? reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pSource))
                                   : cases[i].param2;
    EXPECT_EQ(expected2, events[i].param2);
  }
  m_pSource->JoinFilterGraph(NULL, NULL);
  pGraph->Release();
}

TEST_F(BaseFilterTest, GraphMembershipIsWeakAndNamed) {
  CFakeGraph* pGraph = new CFakeGraph();
  const LONG cRefBefore = pGraph->RefCount();
  ASSERT_EQ(S_OK, m_pSource->JoinFilterGraph(pGraph, L"Source one"));
  EXPECT_EQ(cRefBefore, pGraph->RefCount()) << "the graph owns the filter, not the other way round";

  FILTER_INFO info;
  ASSERT_EQ(S_OK, m_pSource->QueryFilterInfo(&info));
  EXPECT_STREQ(L"Source one", info.achName);
  EXPECT_EQ(static_cast<IFilterGraph*>(pGraph), info.pGraph);
  // QueryFilterInfo hands out the graph with a reference added. Without this Release the count
  // compared at the end would be too high.
  info.pGraph->Release();

  // A name longer than FILTER_INFO holds is cut, never overrun.
  const std::wstring longName(300, L'x');
  // Joining the same graph again just changes the name.
  ASSERT_EQ(S_OK, m_pSource->JoinFilterGraph(pGraph, longName.c_str()));
  ASSERT_EQ(S_OK, m_pSource->QueryFilterInfo(&info));
  // MAX_FILTER_NAME includes the terminator: with 128, the 300 characters are cut to 127.
  EXPECT_EQ(std::wstring(MAX_FILTER_NAME - 1, L'x'), std::wstring(info.achName));
  info.pGraph->Release();

  ASSERT_EQ(S_OK, m_pSource->JoinFilterGraph(NULL, NULL));
  // Outside a graph the query still succeeds, with an empty name and no graph, so there is nothing
  // to release.
  ASSERT_EQ(S_OK, m_pSource->QueryFilterInfo(&info));
  EXPECT_STREQ(L"", info.achName);
  EXPECT_EQ(nullptr, info.pGraph);
  EXPECT_EQ(cRefBefore, pGraph->RefCount());
  pGraph->Release();
  EXPECT_EQ(E_POINTER, m_pSource->QueryFilterInfo(NULL));
}

// COM requires that asking any interface of an object for IUnknown gives the same pointer. Each
// interface is therefore fetched, asked for IUnknown and compared with the first answer.
TEST_F(BaseFilterTest, AnswersItsInterfacesWithOneIdentity) {
  const IID* const answered[] = {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist,
                                 &IID_IAMovieSetup, &IID_IUnknown};
  CComRef<IUnknown> pIdentity;
  ASSERT_EQ(S_OK, m_pSourceRef->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)));
  for (const IID* piid : answered) {
    CComRef<IUnknown> pFace;
    ASSERT_EQ(S_OK, m_pSourceRef->QueryInterface(*piid, reinterpret_cast<void**>(&pFace)));
    CComRef<IUnknown> pBack;
    ASSERT_EQ(S_OK, pFace->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pBack)));
    EXPECT_EQ(pIdentity.Get(), pBack.Get());
  }
  // Starts as a non-null dummy, so the check below proves that a refused query sets the pointer to
  // null.
  void* pv = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, m_pSourceRef->QueryInterface(IID_IPin, &pv));
  EXPECT_EQ(nullptr, pv);
  EXPECT_EQ(E_POINTER, m_pSourceRef->QueryInterface(IID_IBaseFilter, NULL));

  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, m_pSource->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualCLSID(CLSID_KitTestSource, clsid));
  LPWSTR pVendor = NULL;
  EXPECT_EQ(E_NOTIMPL, m_pSource->QueryVendorInfo(&pVendor));
}

// Follows the clock's reference count: 1 from its creation, 2 once the filter holds it, and 1
// again after the filter lets go.
TEST_F(BaseFilterTest, ClockIsHeldAndGivesStreamTime) {
  CRefTime rtStream;
  EXPECT_EQ(VFW_E_NO_CLOCK, m_pSource->StreamTime(rtStream));

  CFakeClock* pClock = new CFakeClock();
  ASSERT_EQ(S_OK, m_pSource->SetSyncSource(pClock));
  EXPECT_EQ(2, pClock->RefCount());
  IReferenceClock* pGot = NULL;
  ASSERT_EQ(S_OK, m_pSource->GetSyncSource(&pGot));
  EXPECT_EQ(static_cast<IReferenceClock*>(pClock), pGot);
  // Returns the reference that GetSyncSource added.
  pGot->Release();

  pClock->SetTime(12345);
  ASSERT_EQ(S_OK, m_pSource->Run(2345));
  ASSERT_EQ(S_OK, m_pSource->StreamTime(rtStream));
  // Stream time is the clock's time less the start time given to Run: 12345 - 2345 = 10000.
  EXPECT_EQ(10000, rtStream.m_time);

  ASSERT_EQ(S_OK, m_pSource->SetSyncSource(NULL));
  EXPECT_EQ(1, pClock->RefCount());
  // Having no clock is not an error here. pGot still holds the old pointer, so reading null shows
  // that the call wrote it.
  ASSERT_EQ(S_OK, m_pSource->GetSyncSource(&pGot));
  EXPECT_EQ(nullptr, pGot);
  pClock->Release();
}

TEST_F(BaseFilterTest, FindsPinsByName) {
  AddSecondOutputPin();
  IPin* pPin = NULL;
  ASSERT_EQ(S_OK, m_pSource->FindPin(L"Out2", &pPin));
  // Pins are numbered from 0, so the second output pin is 1.
  EXPECT_EQ(static_cast<IPin*>(m_pSource->GetPin(1)), pPin);
  pPin->Release();
  // A dummy value again, to show that a failed search clears the pointer.
  pPin = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(VFW_E_NOT_FOUND, m_pSource->FindPin(L"Out3", &pPin));
  EXPECT_EQ(nullptr, pPin);
  EXPECT_EQ(E_POINTER, m_pSource->FindPin(NULL, &pPin));
  EXPECT_EQ(E_POINTER, m_pSource->FindPin(L"Out", NULL));
}

// S_FALSE is still a success code, so a caller that tests with SUCCEEDED does not take this for a
// failure.
TEST_F(BaseFilterTest, NoSetupDataMeansNothingToRegister) {
  EXPECT_EQ(S_FALSE, m_pSource->Register());
  EXPECT_EQ(S_FALSE, m_pSource->Unregister());
}

// Where the filter mapper keeps a filter of the default category.
std::wstring MapperInstanceKey(REFCLSID clsid) {
  // The finished path is CLSID\{category}\Instance\{filter}, relative to HKEY_CLASSES_ROOT.
  WCHAR category[40];
  WCHAR instance[40];
  StringFromGUID2(CLSID_LegacyAmFilterCategory, category, 40);
  StringFromGUID2(clsid, instance, 40);
  return std::wstring(L"CLSID\\") + category + L"\\Instance\\" + instance;
}

// The FriendlyName of a mapper entry, or "" when there is none.
std::wstring MapperFriendlyName(REFCLSID clsid) {
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, MapperInstanceKey(clsid).c_str(), 0, KEY_READ, &hKey) !=
      ERROR_SUCCESS) {
    return L"";
  }
  WCHAR name[128] = {};
  // One WCHAR less than the zeroed buffer, so the name stays terminated even if the stored value
  // is not.
  DWORD cb = sizeof(name) - sizeof(WCHAR);
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExW(hKey, L"FriendlyName", NULL, &type, reinterpret_cast<BYTE*>(name), &cb);
  RegCloseKey(hKey);
  // "?" marks an entry whose name could not be read, so that it is not mistaken for the "" of a
  // missing entry.
  return status == ERROR_SUCCESS ? std::wstring(name) : std::wstring(L"?");
}

TEST_F(BaseFilterTest, SetupDataGoesToTheFilterMapperAndComesBackOut) {
  // MERIT_DO_NOT_USE keeps the graph builder from picking this filter while it is registered. The
  // setup data lists no pins.
  AMOVIESETUP_FILTER setup = {&CLSID_KitTestSource, L"Kit test source", MERIT_DO_NOT_USE, 0, NULL};
  m_pSource->SetSetupData(&setup);

  ASSERT_EQ(S_OK, m_pSource->Register());
  EXPECT_EQ(L"Kit test source", MapperFriendlyName(CLSID_KitTestSource));
  // Registering again replaces the entry.
  setup.strName = L"Kit test source, renamed";
  // The new name takes effect without another SetSetupData, so the filter reads the structure
  // through the pointer it was given.
  ASSERT_EQ(S_OK, m_pSource->Register());
  EXPECT_EQ(L"Kit test source, renamed", MapperFriendlyName(CLSID_KitTestSource));

  ASSERT_EQ(S_OK, m_pSource->Unregister());
  EXPECT_EQ(L"", MapperFriendlyName(CLSID_KitTestSource));
  EXPECT_EQ(S_OK, m_pSource->Unregister()) << "an entry that is already gone is not an error";
  // setup is a local variable, so the filter has to drop its pointer before the test returns.
  m_pSource->SetSetupData(NULL);
}

}  // namespace
