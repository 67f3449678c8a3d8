// Small filters built from the kit's own classes, for the tests of the base filter, the pins and
// the enumerators: a filter that owns any number of test pins, an output pin that offers and
// accepts configurable video types, an input pin with configurable types and allocator answers,
// and fakes of the graph's event sink and of a reference clock. Every call that matters to a
// test goes to one CCallLog, in call order.
#pragma once

#include "baseclasses/streams.h"
#include "tests/support/filter_graph_stub.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

// The calls a test observes, in order; written from any thread.
class CCallLog {
 public:
  void Add(const std::string& call);
  std::vector<std::string> Calls() const;
  // The calls that start with prefix, in order (e.g. every "Active:").
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

// A fully specified video type (FORMAT_None, no format block) with the given subtype.
CMediaType VideoType(const GUID& subtype);
// "RGB24", "RGB32", "YUY2", "YV12" or "other", for the call log.
std::string SubtypeName(const GUID& subtype);

// The lock is a base so that it exists before CBaseFilter, which keeps a pointer to it.
struct CTestFilterLock {
  CCritSec m_Lock;
};

// A filter that owns its pins (added after construction) and logs its Pause. Created with no
// reference, like every kit object; tests hold it through CComRef<IBaseFilter>.
class CTestFilter : private CTestFilterLock, public CBaseFilter {
 public:
  CTestFilter(CCallLog* pLog, REFCLSID clsid);
  ~CTestFilter() override;

  // Takes ownership of pPin, which was made with this filter and Lock().
  void AddPin(CBasePin* pPin);
  CCritSec* Lock() { return &m_Lock; }
  FILTER_STATE State() const { return m_State; }
  REFERENCE_TIME StartTime() const { return m_tStart; }
  void SetSetupData(AMOVIESETUP_FILTER* pSetup) { m_pSetup = pSetup; }
  // Set to true by the destructor: proves that no path kept a reference.
  void WatchDestruction(bool* pDestroyed) { m_pDestroyed = pDestroyed; }

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  LPAMOVIESETUP_FILTER GetSetupData() override { return m_pSetup; }
  STDMETHODIMP Pause() override;

 private:
  CCallLog* const m_pLog;
  std::vector<CBasePin*> m_pins;  // under m_Lock
  AMOVIESETUP_FILTER* m_pSetup = NULL;
  bool* m_pDestroyed = NULL;
};

// An output pin offering m_offered (in that order) and accepting the subtypes in m_accepted.
// DecideBufferSize asks for one buffer of at least m_cbNeeded bytes and judges what the
// allocator granted. Log entries carry the pin's name: "Active:Out", "DecideBufferSize:Out", ...
class CTestOutputPin : public CBaseOutputPin {
 public:
  CTestOutputPin(CTestFilter* pFilter, LPCWSTR pName, CCallLog* pLog);

  std::vector<CMediaType> m_offered;
  std::vector<GUID> m_accepted;
  LONG m_cbNeeded = 1000;
  HRESULT m_hrActive = S_OK;            // a failure is returned instead of committing
  HRESULT m_hrInactive = S_OK;          // a failure is returned after decommitting
  HRESULT m_hrRun = S_OK;               // returned by Run
  HRESULT m_hrInitAllocator = S_OK;     // a failure is returned instead of creating one
  HRESULT m_hrDecideBufferSize = S_OK;  // a failure is returned before SetProperties
  ALLOCATOR_PROPERTIES m_requested = {};  // what DecideBufferSize was given
  ALLOCATOR_PROPERTIES m_granted = {};    // what SetProperties answered

  // Offers and accepts the same subtypes.
  void OfferAndAccept(const std::vector<GUID>& subtypes);
  IMemAllocator* Allocator() const { return m_pAllocator; }
  IMemInputPin* InputPin() const { return m_pInputPin; }
  const CMediaType& ConnectionType() const { return m_mt; }

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT InitAllocator(IMemAllocator** ppAlloc) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT BreakConnect() override;

 private:
  std::string Tag(const char* what) const;
  CCallLog* const m_pLog;
};

// An input pin offering m_offered and accepting the subtypes in m_accepted. Its allocator
// answers are configurable: requirements (or E_NOTIMPL), its own allocator, a substitute
// (m_pSubstitute) or a failure.
class CTestInputPin : public CBaseInputPin {
 public:
  CTestInputPin(CTestFilter* pFilter, LPCWSTR pName, CCallLog* pLog);
  ~CTestInputPin() override;

  std::vector<CMediaType> m_offered;
  std::vector<GUID> m_accepted;
  bool m_bHasRequirements = false;
  ALLOCATOR_PROPERTIES m_requirements = {};
  HRESULT m_hrGetAllocator = S_OK;       // a failure is returned instead of an allocator
  IMemAllocator* m_pSubstitute = NULL;   // handed out instead of the kit's, when set (owned)
  IMemAllocator* m_pHandedOut = NULL;    // the last allocator GetAllocator handed out (weak)

  void OfferAndAccept(const std::vector<GUID>& subtypes);
  void SetSubstitute(IMemAllocator* pAlloc);  // takes a reference
  IMemAllocator* NotifiedAllocator() const { return m_pAllocator; }
  const CMediaType& ConnectionType() const { return m_mt; }
  const AM_SAMPLE2_PROPERTIES& LastSampleProps() const { return m_SampleProps; }
  REFERENCE_TIME SegmentStart() const { return m_tStart; }
  REFERENCE_TIME SegmentStop() const { return m_tStop; }
  double SegmentRate() const { return m_dRate; }

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

 private:
  std::string Tag(const char* what) const;
  CCallLog* const m_pLog;
};

// A graph as a filter sees it in JoinFilterGraph: IFilterGraph (nothing implemented) and,
// unless told otherwise, IMediaEventSink recording every Notify.
class CFakeGraph : public CFilterGraphStub, public IMediaEventSink {
 public:
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };
  explicit CFakeGraph(bool bOffersSink = true, HRESULT hrNotify = S_OK);

  std::vector<Event> Events() const;
  LONG RefCount() const { return m_cRef; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

 private:
  virtual ~CFakeGraph() = default;
  std::atomic<LONG> m_cRef{1};
  const bool m_bOffersSink;
  const HRESULT m_hrNotify;
  mutable std::mutex m_mutex;
  std::vector<Event> m_events;
};

// A clock whose time the test sets.
class CFakeClock : public IReferenceClock {
 public:
  CFakeClock() = default;
  void SetTime(REFERENCE_TIME rt) { m_rtNow = rt; }
  LONG RefCount() const { return m_cRef; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
  STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

 private:
  virtual ~CFakeClock() = default;
  std::atomic<LONG> m_cRef{1};
  std::atomic<REFERENCE_TIME> m_rtNow{0};
};

// An allocator that grants at most m_cbMax bytes per buffer, whatever it is asked.
class CStingyAllocator : public CMemAllocator {
 public:
  CStingyAllocator(LONG cbMax, HRESULT* phr);

 protected:
  HRESULT AdjustProperties(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* pActual) override;

 private:
  const LONG m_cbMax;
};

// Base of the kit tests: the thread is in the multithreaded apartment (CoCreateInstance works on
// both targets) and every kit object a test made is gone when it ends.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  HRESULT m_hrCom = E_FAIL;
  LONG m_cObjectsBefore = 0;
};

// A source filter with output pins and a sink filter with one input pin, and their teardown
// (disconnect both sides, release, check that both filters went away).
class PinPairTest : public KitTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds a second output pin "Out2" to the source.
  CTestOutputPin* AddSecondOutputPin();
  // A second sink filter whose input pin "In2" accepts YUY2, connected to pOut (which must offer
  // YUY2); torn down with the pair.
  CTestInputPin* ConnectToSecondSink(CTestOutputPin* pOut);
  HRESULT ConnectPins(const AM_MEDIA_TYPE* pmt = NULL);
  void DisconnectPins();

  CCallLog m_log;
  CTestFilter* m_pSource = NULL;
  CTestFilter* m_pSink = NULL;
  CTestOutputPin* m_pOut = NULL;
  CTestInputPin* m_pIn = NULL;
  CComRef<IBaseFilter> m_pSourceRef;
  CComRef<IBaseFilter> m_pSinkRef;
  CTestFilter* m_pSink2 = NULL;
  CComRef<IBaseFilter> m_pSink2Ref;

 private:
  bool m_bSourceDestroyed = false;
  bool m_bSinkDestroyed = false;
  bool m_bSink2Destroyed = false;
};

// The test filters' class identifiers (values of this test program's own).
extern const CLSID CLSID_KitTestSource;
extern const CLSID CLSID_KitTestSink;
