/*
 * Supplies test doubles for connecting and running filters: a filter that holds pins, an output
 * and an input pin, a graph, a clock and an allocator with a capped buffer size. The filter and
 * pins write calls to a shared CCallLog and hand most of them on to the base class, while some
 * return a failure chosen by the test. A test can thus check both the order of calls and the
 * reaction to errors. The fixtures at the end build a source and a sink filter, and ConnectPins
 * starts the negotiation between them. Teardown stops, disconnects and releases in that order,
 * then checks for leaks.
 */
#include "tests/baseclasses/kit_test_filters.h"

#include <algorithm>

// {5B0B7C4E-3D2A-4F61-9A0E-6C1D2E3F4A01} and ...02: this test program's own classes.
const CLSID CLSID_KitTestSource = {
    0x5b0b7c4e, 0x3d2a, 0x4f61, {0x9a, 0x0e, 0x6c, 0x1d, 0x2e, 0x3f, 0x4a, 0x01}};
const CLSID CLSID_KitTestSink = {
    0x5b0b7c4e, 0x3d2a, 0x4f61, {0x9a, 0x0e, 0x6c, 0x1d, 0x2e, 0x3f, 0x4a, 0x02}};

namespace {

// Narrows each character by a plain cast, which is enough for ASCII pin names. A null name gives
// an empty string.
std::string Narrow(LPCWSTR pName) {
  std::string s;
  for (; pName && *pName; ++pName) s += static_cast<char>(*pName);
  return s;
}

// Compares only the major type and the subtype; the format block plays no part. A null type is
// refused, and an empty list accepts nothing.
bool IsAccepted(const std::vector<GUID>& accepted, const CMediaType* pmt) {
  if (!pmt || !IsEqualGUID(*pmt->Type(), MEDIATYPE_Video)) return false;
  return std::any_of(accepted.begin(), accepted.end(),
                     [pmt](const GUID& g) { return IsEqualGUID(g, *pmt->Subtype()) != 0; });
}

// The end of the list is reported with a success code, so FAILED() does not detect it. With two
// offered types, positions 0 and 1 are filled in and position 2 gives VFW_S_NO_MORE_ITEMS.
HRESULT OfferedType(const std::vector<CMediaType>& offered, int iPosition, CMediaType* pmt) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition >= static_cast<int>(offered.size())) return VFW_S_NO_MORE_ITEMS;
  return pmt->Set(offered[iPosition]);
}

std::vector<CMediaType> VideoTypes(const std::vector<GUID>& subtypes) {
  std::vector<CMediaType> types;
  for (const GUID& g : subtypes) types.push_back(VideoType(g));
  return types;
}

}  // namespace

void CCallLog::Add(const std::string& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(call);
}

// Returns a copy made under the lock, so a caller can walk through it while other threads go on
// logging.
std::vector<std::string> CCallLog::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<std::string> CCallLog::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  // Calls() takes the mutex itself. Locking here as well would lock a non-recursive mutex twice on
  // the same thread.
  for (const std::string& call : Calls()) {
    // Compares at most the prefix's length, so "Receive" matches "Receive:In:0". An empty prefix
    // matches every call.
    if (call.compare(0, prefix.size(), prefix) == 0) matching.push_back(call);
  }
  return matching;
}

void CCallLog::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
}

CMediaType VideoType(const GUID& subtype) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_None);
  mt.SetSampleSize(1000);
  return mt;
}

std::string SubtypeName(const GUID& subtype) {
  if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB24)) return "RGB24";
  if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB32)) return "RGB32";
  if (IsEqualGUID(subtype, MEDIASUBTYPE_YUY2)) return "YUY2";
  if (IsEqualGUID(subtype, MEDIASUBTYPE_YV12)) return "YV12";
  return "other";
}

// CTestFilter

CTestFilter::CTestFilter(CCallLog* pLog, REFCLSID clsid)
    : CBaseFilter(TEXT("CTestFilter"), NULL, &m_Lock, clsid), m_pLog(pLog) {}

// The filter owns the pins passed to AddPin and deletes them here. The watched flag is written
// during destruction, so it must outlive the filter.
CTestFilter::~CTestFilter() {
  for (CBasePin* pPin : m_pins) delete pPin;
  if (m_pDestroyed) *m_pDestroyed = true;
}

// Takes ownership of pPin. Raising the version lets existing pin enumerators notice that the list
// has changed.
void CTestFilter::AddPin(CBasePin* pPin) {
  CAutoLock lock(&m_Lock);
  m_pins.push_back(pPin);
  IncrementPinVersion();
}

int CTestFilter::GetPinCount() {
  CAutoLock lock(&m_Lock);
  return static_cast<int>(m_pins.size());
}

// Returns the pin without adding a reference, and NULL for an index outside the list.
CBasePin* CTestFilter::GetPin(int n) {
  CAutoLock lock(&m_Lock);
  return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[n] : NULL;
}

STDMETHODIMP CTestFilter::Pause() {
  // Logged before the base call, so this entry precedes any that the pins add while the filter is
  // pausing.
  m_pLog->Add("Filter.Pause");
  return CBaseFilter::Pause();
}

// CTestOutputPin

CTestOutputPin::CTestOutputPin(CTestFilter* pFilter, LPCWSTR pName, CCallLog* pLog)
    : CBaseOutputPin(TEXT("CTestOutputPin"), pFilter, pFilter->Lock(), NULL, pName), m_pLog(pLog) {}

std::string CTestOutputPin::Tag(const char* what) const {
  return std::string(what) + ":" + Narrow(Name());
}

// Replaces both lists. The order of the subtypes is the order in which GetMediaType offers them.
void CTestOutputPin::OfferAndAccept(const std::vector<GUID>& subtypes) {
  m_offered = VideoTypes(subtypes);
  m_accepted = subtypes;
}

HRESULT CTestOutputPin::CheckMediaType(const CMediaType* pmt) {
  m_pLog->Add(Tag("CheckMediaType") + ":" + SubtypeName(*pmt->Subtype()));
  // S_FALSE is a success code, so a caller has to compare with S_OK to recognise a refusal.
  return IsAccepted(m_accepted, pmt) ? S_OK : S_FALSE;
}

HRESULT CTestOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  return OfferedType(m_offered, iPosition, pMediaType);
}

HRESULT CTestOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  m_pLog->Add(Tag("DecideBufferSize"));
  // Recorded before the forced failure is considered, so a test can inspect the request in either
  // case.
  m_requested = *pRequest;
  if (FAILED(m_hrDecideBufferSize)) return m_hrDecideBufferSize;
  ALLOCATOR_PROPERTIES want = *pRequest;
  // Raises the request to this pin's minimum and never lowers it. For example, 0 buffers of 200
  // bytes with m_cbNeeded at 1000 become 1 buffer of 1000 bytes.
  want.cBuffers = std::max<LONG>(1, want.cBuffers);
  want.cbBuffer = std::max(m_cbNeeded, want.cbBuffer);
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = pAlloc->SetProperties(&want, &actual);
  // Since actual starts zeroed, a failing SetProperties that writes nothing leaves zeros here and
  // not the result of an earlier negotiation.
  m_granted = actual;
  if (FAILED(hr)) return hr;
  // What counts is what the allocator will really provide, not what was asked for.
  return actual.cbBuffer >= m_cbNeeded && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CTestOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
  m_pLog->Add(Tag("InitAllocator"));
  if (FAILED(m_hrInitAllocator)) return m_hrInitAllocator;
  return CBaseOutputPin::InitAllocator(ppAlloc);
}

HRESULT CTestOutputPin::Active() {
  m_pLog->Add(Tag("Active"));
  // A forced failure returns before the base class is called, so the base part of the pin is not
  // activated.
  if (FAILED(m_hrActive)) return m_hrActive;
  return CBaseOutputPin::Active();
}

HRESULT CTestOutputPin::Inactive() {
  m_pLog->Add(Tag("Inactive"));
  // The base class runs even when a failure is forced, so the pin is still deactivated. Only the
  // returned code is replaced.
  const HRESULT hr = CBaseOutputPin::Inactive();
  return FAILED(m_hrInactive) ? m_hrInactive : hr;
}

HRESULT CTestOutputPin::Run(REFERENCE_TIME tStart) {
  m_pLog->Add(Tag("Run") + ":" + std::to_string(tStart));
  return FAILED(m_hrRun) ? m_hrRun : CBaseOutputPin::Run(tStart);
}

HRESULT CTestOutputPin::BreakConnect() {
  m_pLog->Add(Tag("BreakConnect"));
  return CBaseOutputPin::BreakConnect();
}

// CTestInputPin

CTestInputPin::CTestInputPin(CTestFilter* pFilter, LPCWSTR pName, CCallLog* pLog)
    : CBaseInputPin(TEXT("CTestInputPin"), pFilter, pFilter->Lock(), NULL, pName), m_pLog(pLog) {}

CTestInputPin::~CTestInputPin() {
  if (m_pSubstitute) m_pSubstitute->Release();
}

std::string CTestInputPin::Tag(const char* what) const {
  return std::string(what) + ":" + Narrow(Name());
}

void CTestInputPin::OfferAndAccept(const std::vector<GUID>& subtypes) {
  m_offered = VideoTypes(subtypes);
  m_accepted = subtypes;
}

void CTestInputPin::SetSubstitute(IMemAllocator* pAlloc) {
  // The new reference is taken before the old one is dropped, so setting the same allocator again
  // cannot destroy it in between. NULL removes the substitute.
  if (pAlloc) pAlloc->AddRef();
  if (m_pSubstitute) m_pSubstitute->Release();
  m_pSubstitute = pAlloc;
}

HRESULT CTestInputPin::CheckMediaType(const CMediaType* pmt) {
  m_pLog->Add(Tag("CheckMediaType") + ":" + SubtypeName(*pmt->Subtype()));
  return IsAccepted(m_accepted, pmt) ? S_OK : S_FALSE;
}

HRESULT CTestInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  return OfferedType(m_offered, iPosition, pMediaType);
}

STDMETHODIMP CTestInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  m_pLog->Add(Tag("GetAllocatorRequirements"));
  if (!m_bHasRequirements) return CBaseInputPin::GetAllocatorRequirements(pProps);
  *pProps = m_requirements;
  return S_OK;
}

STDMETHODIMP CTestInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  m_pLog->Add(Tag("GetAllocator"));
  if (FAILED(m_hrGetAllocator)) {
    *ppAllocator = NULL;
    return m_hrGetAllocator;
  }
  if (m_pSubstitute) {
    *ppAllocator = m_pSubstitute;
    // The caller receives a reference of its own, while the pin keeps the one it holds for later
    // calls.
    m_pSubstitute->AddRef();
  } else {
    const HRESULT hr = CBaseInputPin::GetAllocator(ppAllocator);
    if (FAILED(hr)) return hr;
  }
  // Reached only on success, so a failed request leaves the previously recorded allocator in
  // place.
  m_pHandedOut = *ppAllocator;
  return S_OK;
}

STDMETHODIMP CTestInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  m_pLog->Add(Tag("NotifyAllocator") + (bReadOnly ? ":readonly" : ":writable"));
  return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CTestInputPin::Receive(IMediaSample* pSample) {
  // The base class runs first because the log entry contains its result: S_OK on the pin "In" is
  // logged as "Receive:In:0". Anything logged during the base call therefore comes earlier.
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  m_pLog->Add(Tag("Receive") + ":" + std::to_string(hr));
  return hr;
}

STDMETHODIMP CTestInputPin::EndOfStream() {
  m_pLog->Add(Tag("EndOfStream"));
  return CBaseInputPin::EndOfStream();
}

STDMETHODIMP CTestInputPin::BeginFlush() {
  m_pLog->Add(Tag("BeginFlush"));
  return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CTestInputPin::EndFlush() {
  m_pLog->Add(Tag("EndFlush"));
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTestInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_pLog->Add(Tag("NewSegment"));
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

HRESULT CTestInputPin::Active() {
  m_pLog->Add(Tag("Active"));
  return CBaseInputPin::Active();
}

HRESULT CTestInputPin::Inactive() {
  m_pLog->Add(Tag("Inactive"));
  return CBaseInputPin::Inactive();
}

// CFakeGraph

CFakeGraph::CFakeGraph(bool bOffersSink, HRESULT hrNotify)
    : m_bOffersSink(bOffersSink), m_hrNotify(hrNotify) {}

std::vector<CFakeGraph::Event> CFakeGraph::Events() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

// IUnknown is answered through the IFilterGraph base each time, because COM identity needs one
// fixed pointer and this class has two interface bases. The event sink is exposed only if the
// constructor asked for it, which allows testing against a graph without one.
STDMETHODIMP CFakeGraph::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = NULL;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterGraph)) {
    *ppv = static_cast<IFilterGraph*>(this);
  } else if (m_bOffersSink && IsEqualIID(riid, IID_IMediaEventSink)) {
    *ppv = static_cast<IMediaEventSink*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CFakeGraph::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) CFakeGraph::Release() {
  // The new count is kept in a local, because m_cRef must not be read once the object has deleted
  // itself.
  const LONG c = --m_cRef;
  if (c == 0) delete this;
  return c;
}

STDMETHODIMP CFakeGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The event is stored even when m_hrNotify is a failure, so a test can see what was sent to a
  // graph that refuses it.
  m_events.push_back({EventCode, EventParam1, EventParam2});
  return m_hrNotify;
}

// CFakeClock

STDMETHODIMP CFakeClock::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = NULL;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IReferenceClock)) {
    return E_NOINTERFACE;
  }
  *ppv = static_cast<IReferenceClock*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CFakeClock::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) CFakeClock::Release() {
  const LONG c = --m_cRef;
  if (c == 0) delete this;
  return c;
}

STDMETHODIMP CFakeClock::GetTime(REFERENCE_TIME* pTime) {
  if (!pTime) return E_POINTER;
  *pTime = m_rtNow;
  return S_OK;
}

// CStingyAllocator

CStingyAllocator::CStingyAllocator(LONG cbMax, HRESULT* phr)
    : CMemAllocator(TEXT("CStingyAllocator"), NULL, phr), m_cbMax(cbMax) {}

// The cap shows up as a smaller granted size and not as an error. With m_cbMax at 500, a request
// for 1000 bytes reaches the base class as 500; if just that is granted, a CTestOutputPin needing
// 1000 answers E_FAIL from DecideBufferSize.
HRESULT CStingyAllocator::AdjustProperties(const ALLOCATOR_PROPERTIES& request,
                                           ALLOCATOR_PROPERTIES* pActual) {
  ALLOCATOR_PROPERTIES capped = request;
  capped.cbBuffer = std::min(capped.cbBuffer, m_cbMax);
  return CMemAllocator::AdjustProperties(capped, pActual);
}

// KitTest

void KitTest::SetUp() {
  // The result is kept because only a successful call, S_FALSE included, may be balanced by
  // CoUninitialize.
  m_hrCom = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  m_cObjectsBefore = CBaseObject::ObjectsActive();
}

void KitTest::TearDown() {
  EXPECT_EQ(m_cObjectsBefore, CBaseObject::ObjectsActive()) << "a kit object outlived its test";
  if (SUCCEEDED(m_hrCom)) CoUninitialize();
}

// PinPairTest

void PinPairTest::SetUp() {
  KitTest::SetUp();
  m_pSource = new CTestFilter(&m_log, CLSID_KitTestSource);
  // This is the reference that Attach adopts without adding another, so m_pSourceRef keeps the
  // filter alive and m_pSource merely points to it.
  m_pSource->AddRef();
  m_pSourceRef.Attach(m_pSource);
  m_pSource->WatchDestruction(&m_bSourceDestroyed);
  m_pOut = new CTestOutputPin(m_pSource, L"Out", &m_log);
  m_pSource->AddPin(m_pOut);

  m_pSink = new CTestFilter(&m_log, CLSID_KitTestSink);
  m_pSink->AddRef();
  m_pSinkRef.Attach(m_pSink);
  m_pSink->WatchDestruction(&m_bSinkDestroyed);
  m_pIn = new CTestInputPin(m_pSink, L"In", &m_log);
  m_pSink->AddPin(m_pIn);
}

// The order matters. Pins refuse to disconnect while their filter is running or paused, so the
// filters stop first. Connected pins hold references on each other, so without the disconnect the
// filters would survive the releases below and the destruction checks would fail.
void PinPairTest::TearDown() {
  m_pSource->Stop();
  m_pSink->Stop();
  if (m_pSink2) m_pSink2->Stop();
  DisconnectPins();
  if (m_pSink2) {
    m_pSink2 = NULL;
    m_pSink2Ref.Release();
    EXPECT_TRUE(m_bSink2Destroyed) << "a reference on the second sink filter was leaked";
  }
  // The plain pointers are cleared before the holders let go, so none is left pointing at a
  // destroyed filter or pin.
  m_pOut = NULL;
  m_pIn = NULL;
  m_pSource = NULL;
  m_pSink = NULL;
  m_pSourceRef.Release();
  m_pSinkRef.Release();
  EXPECT_TRUE(m_bSourceDestroyed) << "a reference on the source filter was leaked";
  EXPECT_TRUE(m_bSinkDestroyed) << "a reference on the sink filter was leaked";
  // Comes last because its object count is only right once the filters are gone, and COM has to
  // stay initialised until then.
  KitTest::TearDown();
}

// The source filter owns the returned pin, so the caller must not delete it. DisconnectPins
// reaches it through the filter's pin list.
CTestOutputPin* PinPairTest::AddSecondOutputPin() {
  CTestOutputPin* pPin = new CTestOutputPin(m_pSource, L"Out2", &m_log);
  m_pSource->AddPin(pPin);
  return pPin;
}

CTestInputPin* PinPairTest::ConnectToSecondSink(CTestOutputPin* pOut) {
  m_pSink2 = new CTestFilter(&m_log, CLSID_KitTestSink);
  m_pSink2->AddRef();
  m_pSink2Ref.Attach(m_pSink2);
  m_pSink2->WatchDestruction(&m_bSink2Destroyed);
  CTestInputPin* pIn2 = new CTestInputPin(m_pSink2, L"In2", &m_log);
  // The second sink takes only YUY2, so pOut must accept that subtype too or the connection below
  // fails.
  pIn2->OfferAndAccept({MEDIASUBTYPE_YUY2});
  m_pSink2->AddPin(pIn2);
  EXPECT_EQ(S_OK, pOut->Connect(pIn2, NULL));
  return pIn2;
}

HRESULT PinPairTest::ConnectPins(const AM_MEDIA_TYPE* pmt) { return m_pOut->Connect(m_pIn, pmt); }

void PinPairTest::DisconnectPins() {
  for (int i = 0; i < m_pSource->GetPinCount(); ++i) {
    CBasePin* pPin = m_pSource->GetPin(i);
    // Disconnect clears one end only. The peer goes first because it can no longer be found once
    // this pin has forgotten it.
    if (pPin->GetConnected()) pPin->GetConnected()->Disconnect();
    pPin->Disconnect();
  }
  // Covers an input pin that still counts as connected after its peer has let go, which the loop
  // over the source's pins would miss.
  m_pIn->Disconnect();
}
