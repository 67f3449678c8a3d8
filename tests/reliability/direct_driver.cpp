/*
 * Drives the filter with no graph behind it: Attach joins the filter to a counting event sink and
 * takes its own IMediaSeeking, Rebind and Connect swap the recording sinks, and the state calls go
 * to the sinks and then the filter. Events raised on the filter's worker threads arrive through
 * Notify, which counts them under a lock. Detach undoes the connections and the joining before the
 * references go.
 */
#include "tests/reliability/direct_driver.h"

#include <mutex>

#include "tests/support/filter_graph_stub.h"
#include "tests/support/graph_helpers.h"

namespace {

// A graph as far as the filter can tell: it takes the workers' events and counts them.
class CCountingEventSink : public CFilterGraphStub, public IMediaEventSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == NULL) return E_POINTER;
    // Both bases bring an IUnknown, so one of them is chosen, the same for every request, to keep
    // the object's identity.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterGraph)) {
      *ppv = static_cast<IFilterGraph*>(this);
    } else if (IsEqualIID(riid, IID_IMediaEventSink)) {
      *ppv = static_cast<IMediaEventSink*>(this);
    } else {
      *ppv = NULL;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  // Fixed counts: the object is a member of the driver and is not freed by references, which is
  // why QueryInterface adds none.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Notify(LONG lCode, LONG_PTR, LONG_PTR) override {
    // An exception must not cross a COM call, and a new code's map entry can fail to allocate.
    try {
      std::lock_guard<std::mutex> lock(m_mxCounts);
      ++m_Counts[lCode];
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  std::map<LONG, LONG> Counts() {
    std::lock_guard<std::mutex> lock(m_mxCounts);
    return m_Counts;
  }

 private:
  std::mutex m_mxCounts;         // guards m_Counts; the workers notify from their threads
  std::map<LONG, LONG> m_Counts;
};

class CDirectDriver : public CCycleDriver {
 public:
  testing::AssertionResult Attach(IBaseFilter* pFilter) override {
    m_pFilter = CComRef<IBaseFilter>(pFilter);
    HRESULT hr = pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking));
    if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMediaSeeking)");
    return Succeeded(pFilter->JoinFilterGraph(&m_Events, L"source"), "JoinFilterGraph");
  }

  // The old sinks stay connected: SetSource itself disconnects the pins it deletes.
  HRESULT Rebind(const std::function<HRESULT()>& bindSource) override {
    for (CComRef<CRecordingSink>& sink : m_Sinks) sink->Stop();
    const HRESULT hr = bindSource();
    // Cleared only after bindSource, so the old sinks are still held while SetSource disconnects
    // from them.
    m_Sinks.clear();
    return hr;
  }

  HRESULT Connect(IPin* pOut, CRecordingSink* pSink) override {
    m_Sinks.emplace_back(pSink);
    return pOut->Connect(pSink->InputPin(), NULL);
  }

  // Downstream first, then the filter, as a graph does.
  void Pause() override {
    for (auto& sink : m_Sinks) sink->Pause();
    m_pFilter->Pause();
  }
  void Run() override {
    for (auto& sink : m_Sinks) sink->Run(0);
    m_pFilter->Run(0);
  }
  void Stop() override {
    for (auto& sink : m_Sinks) sink->Stop();
    m_pFilter->Stop();
  }

  BOOL IsStopped() override {
    FILTER_STATE state = State_Stopped;
    m_pFilter->GetState(0, &state);
    return state == State_Stopped;
  }

  bool StopSeeks() const override { return false; }

  void CollectEvents() override {}  // the sink counts as the events come

  void Detach() override {
    for (auto& sink : m_Sinks) {
      IPin* pPeer = NULL;
      // Disconnect frees only the pin it is called on, so both ends are told. ConnectedTo hands
      // out a reference, released here; it fails for a sink whose connection was refused, which
      // has no peer.
      if (SUCCEEDED(sink->InputPin()->ConnectedTo(&pPeer))) {
        pPeer->Disconnect();
        pPeer->Release();
      }
      sink->InputPin()->Disconnect();
    }
    m_Sinks.clear();
    m_pFilter->JoinFilterGraph(NULL, NULL);
    m_pSeeking.Release();
    m_pFilter.Release();
  }

  std::map<LONG, LONG> EventCounts() override { return m_Events.Counts(); }

 private:
  CCountingEventSink m_Events;  // outlives the filter's membership (Detach)
  CComRef<IBaseFilter> m_pFilter;
};

}  // namespace

std::unique_ptr<CCycleDriver> MakeDirectDriver(unsigned) {
  return std::unique_ptr<CCycleDriver>(new CDirectDriver);
}
