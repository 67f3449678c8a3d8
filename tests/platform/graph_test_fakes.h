// Minimal hand-written filters, pins and a clock for the stand-in graph's tests. Each fake
// filter writes the graph's calls into a shared log ("renderer.Pause"), answers state changes
// with results a test sets, and can send events through the sink it got in JoinFilterGraph.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The calls of one test's fakes, in the order they came.
class CCallLog {
 public:
  void Record(const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
  }
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }
  // The entries of one call ("Pause"), each as the name of the filter that got it.
  std::vector<std::string> FiltersCalled(const std::string& call) const {
    std::vector<std::string> filters;
    const std::string suffix = "." + call;
    for (const std::string& entry : Entries()) {
      if (entry.size() > suffix.size() &&
          entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0) {
        filters.push_back(entry.substr(0, entry.size() - suffix.size()));
      }
    }
    return filters;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_entries;  // guarded by m_mutex
};

// The IUnknown of a fake that offers one interface (and what it derives from): counted and
// deleted with the last reference.
template <class I>
class CFakeUnknown : public I {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && !Answers(riid)) {
      *ppv = NULL;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG cRef = --m_cRef;
    if (cRef == 0) delete this;
    return cRef;
  }
  ULONG RefCount() const { return m_cRef; }

 protected:
  virtual ~CFakeUnknown() = default;
  virtual bool Answers(REFIID riid) const = 0;

 private:
  std::atomic<ULONG> m_cRef{1};
};

class CFakeFilter;

// A pin whose count is its filter's, as DirectShow pins usually do. Connect accepts any peer.
class CFakePin final : public IPin {
 public:
  CFakePin(CFakeFilter* pFilter, PIN_DIRECTION dir) : m_pFilter(pFilter), m_dir(dir) {}
  ~CFakePin() { ReleasePeer(); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IPin) {
      *ppv = NULL;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override {
    if (m_pPeer) return VFW_E_ALREADY_CONNECTED;
    const HRESULT hr = pReceivePin->ReceiveConnection(this, pmt);
    if (SUCCEEDED(hr)) SetPeer(pReceivePin);
    return hr;
  }
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override {
    if (m_pPeer) return VFW_E_ALREADY_CONNECTED;
    SetPeer(pConnector);
    return S_OK;
  }
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** ppPin) override {
    if (!ppPin) return E_POINTER;
    *ppPin = m_pPeer;
    if (!m_pPeer) return VFW_E_NOT_CONNECTED;
    m_pPeer->AddRef();
    return S_OK;
  }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override {
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
  }
  STDMETHODIMP QueryId(LPWSTR* Id) override { return E_NOTIMPL; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override { return S_OK; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override { return E_NOTIMPL; }
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return E_NOTIMPL; }
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
    return E_NOTIMPL;
  }

  bool IsConnected() const { return m_pPeer != NULL; }

 private:
  void SetPeer(IPin* pPeer) {
    pPeer->AddRef();
    m_pPeer = pPeer;
  }
  void ReleasePeer() {
    IPin* pPeer = m_pPeer;
    m_pPeer = NULL;
    if (pPeer) pPeer->Release();
  }

  CFakeFilter* const m_pFilter;
  const PIN_DIRECTION m_dir;
  IPin* m_pPeer = NULL;  // one reference; the application thread only
};

// IEnumPins over a filter's pins; holds the filter.
class CFakePinEnum final : public CFakeUnknown<IEnumPins> {
 public:
  CFakePinEnum(IBaseFilter* pFilter, std::vector<IPin*> pins, size_t iNext)
      : m_pFilter(pFilter), m_pins(std::move(pins)), m_iNext(iNext) {
    m_pFilter->AddRef();
  }

  STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
    ULONG cFetched = 0;
    for (; cFetched < cPins && m_iNext < m_pins.size(); ++cFetched) {
      ppPins[cFetched] = m_pins[m_iNext++];
      ppPins[cFetched]->AddRef();
    }
    if (pcFetched) *pcFetched = cFetched;
    return cFetched == cPins ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG cPins) override {
    m_iNext = std::min(m_pins.size(), m_iNext + cPins);
    return m_iNext < m_pins.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    m_iNext = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** ppEnum) override {
    *ppEnum = new CFakePinEnum(m_pFilter, m_pins, m_iNext);
    return S_OK;
  }

 private:
  ~CFakePinEnum() { m_pFilter->Release(); }
  bool Answers(REFIID riid) const override { return riid == IID_IEnumPins; }

  IBaseFilter* const m_pFilter;
  const std::vector<IPin*> m_pins;
  size_t m_iNext;
};

// A filter with the pins a test gives it. Created with one reference, which the test owns.
class CFakeFilter final : public CFakeUnknown<IBaseFilter> {
 public:
  CFakeFilter(std::string name, CCallLog* pLog) : m_name(std::move(name)), m_pLog(pLog) {}

  CFakePin* AddPin(PIN_DIRECTION dir) {
    m_pins.push_back(std::make_unique<CFakePin>(this, dir));
    return m_pins.back().get();
  }
  CFakePin* Pin(size_t i) const { return m_pins.at(i).get(); }

  // Results the next state changes and GetState answer with.
  std::atomic<HRESULT> m_hrPause{S_OK};
  std::atomic<HRESULT> m_hrRun{S_OK};
  std::atomic<HRESULT> m_hrGetState{S_OK};

  IFilterGraph* Graph() const { return m_pGraph; }
  const std::wstring& JoinedName() const { return m_joinedName; }
  REFERENCE_TIME LastStartTime() const { return m_tLastStart; }
  IReferenceClock* Clock() const { return m_pClock; }

  // Sends an event as the filter's own, from whichever thread calls it.
  HRESULT SendEvent(LONG lCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    IMediaEventSink* pSink = m_pSink;
    return pSink ? pSink->Notify(lCode, lParam1, lParam2) : E_NOTIMPL;
  }
  // EC_COMPLETE as a renderer sends it: its result and itself.
  HRESULT SendComplete() {
    return SendEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  }

  STDMETHODIMP GetClassID(CLSID* pClassID) override { return E_NOTIMPL; }
  STDMETHODIMP Stop() override {
    Log("Stop");
    m_state = State_Stopped;
    return S_OK;
  }
  STDMETHODIMP Pause() override {
    Log("Pause");
    const HRESULT hr = m_hrPause;
    if (SUCCEEDED(hr)) m_state = State_Paused;
    return hr;
  }
  STDMETHODIMP Run(REFERENCE_TIME tStart) override {
    Log("Run");
    m_tLastStart = tStart;
    const HRESULT hr = m_hrRun;
    if (SUCCEEDED(hr)) m_state = State_Running;
    return hr;
  }
  STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override {
    *State = m_state;
    return m_hrGetState;
  }
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override {
    Log(pClock ? "SetSyncSource" : "SetSyncSource(NULL)");
    m_pClock = pClock;
    return S_OK;
  }
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override { return E_NOTIMPL; }

  STDMETHODIMP EnumPins(IEnumPins** ppEnum) override {
    std::vector<IPin*> pins;
    for (const auto& pPin : m_pins) pins.push_back(pPin.get());
    *ppEnum = new CFakePinEnum(this, std::move(pins), 0);
    return S_OK;
  }
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override { return E_NOTIMPL; }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override { return E_NOTIMPL; }
  // Keeps the graph and its event sink unreferenced, as filters do.
  STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override {
    Log(pGraph ? "JoinFilterGraph" : "JoinFilterGraph(NULL)");
    m_pGraph = pGraph;
    m_joinedName = pName ? pName : L"";
    IMediaEventSink* pSink = NULL;
    if (pGraph &&
        SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink)))) {
      pSink->Release();
    }
    m_pSink = pSink;
    return S_OK;
  }
  STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override { return E_NOTIMPL; }

  void Log(const std::string& call) { m_pLog->Record(m_name + "." + call); }

 private:
  ~CFakeFilter() = default;
  bool Answers(REFIID riid) const override {
    return riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter;
  }

  const std::string m_name;
  CCallLog* const m_pLog;
  std::vector<std::unique_ptr<CFakePin>> m_pins;
  std::atomic<FILTER_STATE> m_state{State_Stopped};
  // Set by the graph on the application thread before any event is sent.
  IFilterGraph* m_pGraph = NULL;
  std::wstring m_joinedName;
  std::atomic<IMediaEventSink*> m_pSink{NULL};
  REFERENCE_TIME m_tLastStart = -1;
  IReferenceClock* m_pClock = NULL;
};

inline STDMETHODIMP_(ULONG) CFakePin::AddRef() { return m_pFilter->AddRef(); }
inline STDMETHODIMP_(ULONG) CFakePin::Release() { return m_pFilter->Release(); }

inline STDMETHODIMP CFakePin::Disconnect() {
  m_pFilter->Log("Disconnect");
  if (!m_pPeer) return S_FALSE;
  ReleasePeer();
  return S_OK;
}

inline STDMETHODIMP CFakePin::QueryPinInfo(PIN_INFO* pInfo) {
  pInfo->pFilter = m_pFilter;
  m_pFilter->AddRef();
  pInfo->dir = m_dir;
  pInfo->achName[0] = 0;
  return S_OK;
}

// A clock whose time the test sets.
class CFakeClock final : public CFakeUnknown<IReferenceClock> {
 public:
  std::atomic<REFERENCE_TIME> m_tNow{0};

  STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override {
    *pTime = m_tNow;
    return S_OK;
  }
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                          DWORD_PTR* pdwAdviseCookie) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                              HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override { return E_NOTIMPL; }

 private:
  ~CFakeClock() = default;
  bool Answers(REFIID riid) const override { return riid == IID_IReferenceClock; }
};
