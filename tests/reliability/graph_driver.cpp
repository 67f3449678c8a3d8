#include "tests/reliability/graph_driver.h"

#include <random>
#include <string>

#include "tests/support/graph_helpers.h"

namespace {

class CGraphDriver : public CCycleDriver {
 public:
  // A sequence of its own, not the walk's: the same seed would tie its choices to the walk's.
  explicit CGraphDriver(unsigned uSeed) : m_Random(uSeed ^ 0x9e3779b9u) {}

  testing::AssertionResult Attach(IBaseFilter* pFilter) override {
    testing::AssertionResult created = m_Graph.Create();
    if (!created) return created;
    HRESULT hr = m_Graph.Builder()->QueryInterface(IID_IMediaSeeking,
                                                   reinterpret_cast<void**>(&m_pSeeking));
    if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMediaSeeking) of the graph");
    hr = m_Graph.Builder()->QueryInterface(IID_IMediaFilter,
                                           reinterpret_cast<void**>(&m_pGraphFilter));
    if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMediaFilter) of the graph");
    ChooseClock();
    return m_Graph.Add(pFilter, L"source");
  }

  // The graph disconnects and removes the old sinks before the pins go; the filter stays in.
  HRESULT Rebind(const std::function<HRESULT()>& bindSource) override {
    for (CComRef<CRecordingSink>& sink : m_Sinks) EXPECT_TRUE(m_Graph.Remove(sink));
    m_Sinks.clear();
    ChooseClock();
    return bindSource();
  }

  HRESULT Connect(IPin* pOut, CRecordingSink* pSink) override {
    m_Sinks.emplace_back(pSink);
    if (!m_Graph.Add(pSink, L"sink")) return E_FAIL;
    return m_Graph.Builder()->ConnectDirect(pOut, pSink->InputPin(), NULL);
  }

  void Pause() override { m_Graph.Pause(); }
  void Run() override { m_Graph.Run(); }
  // Stop, or StopWhenReady: a pause that lets the filters cue, then the stop, before it returns.
  void Stop() override {
    if (m_Random() % 2 == 0) {
      m_Graph.Stop();
    } else {
      m_Graph.Control()->StopWhenReady();
    }
  }

  BOOL IsStopped() override {
    OAFilterState state = State_Running;
    m_Graph.GetState(0, &state);
    return state == State_Stopped;
  }

  bool StopSeeks() const override { return true; }

  void CollectEvents() override {
    for (;;) {
      LONG lCode = 0;
      LONG_PTR lParam1 = 0, lParam2 = 0;
      if (m_Graph.Events()->GetEvent(&lCode, &lParam1, &lParam2, 0) != S_OK) return;
      m_Graph.Events()->FreeEventParams(lCode, lParam1, lParam2);
      ++m_Counts[lCode];
    }
  }

  void Detach() override {
    CollectEvents();
    m_Graph.TearDown();
    m_Sinks.clear();
    m_pGraphFilter.Release();
    m_pSeeking.Release();
  }

  std::map<LONG, LONG> EventCounts() override { return m_Counts; }

  std::string Choices() const override {
    return "graph clock in " + std::to_string(m_cClockBinds) + " of " +
           std::to_string(m_cBinds) + " bindings";
  }

 private:
  // The graph's own clock, whose stream time the graph's position (where a stop seeks the
  // filter to) follows, or none, as an exporting host runs a graph (the position then stays at
  // the last seek): by the seed, again at every rebind. The sinks never wait for the clock, so
  // it costs the walk no time. Only a stopped graph takes a new clock.
  void ChooseClock() {
    ++m_cBinds;
    if (m_Random() % 2 == 0) {
      ++m_cClockBinds;
      m_Graph.Builder()->SetDefaultSyncSource();
    } else {
      m_pGraphFilter->SetSyncSource(NULL);
    }
  }

  std::mt19937 m_Random;
  CTestGraph m_Graph;
  CComRef<IMediaFilter> m_pGraphFilter;
  std::map<LONG, LONG> m_Counts;  // only the walk's threads, one at a time, drain the queue
  int m_cBinds = 0;
  int m_cClockBinds = 0;
};

}  // namespace

std::unique_ptr<CCycleDriver> MakeGraphDriver(unsigned uSeed) {
  return std::unique_ptr<CCycleDriver>(new CGraphDriver(uSeed));
}
