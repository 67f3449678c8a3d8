/*
 * Puts the filter under test into a real filter graph, plays it against a fake or reference host,
 * and reads back what happened. Bind has to succeed first, since the pin helpers work through the
 * filter pointer it fills and rendering needs the graph it creates. Pins are addressed by their
 * enumeration index, so rendering, renderer lookup and the tests all mean the same pin by the same
 * number. TearDown undoes this in a fixed order and ends with the reference checks.
 */
#include "tests/wine_rendered/rendered_graph_fixture.h"

#include <evcode.h>

#include "tests/support/message_wait.h"

void RenderedGraphTest::TearDown() {
  m_Host.Gate().Open();
  m_Graph.TearDown();
  m_pGraphSeeking.Release();
  m_pFilterSeeking.Release();
  m_pControl.Release();
  m_pFilter.Release();
  // Checked only after the graph and the fixture's own interface pointers are gone, because a
  // filter still referenced could rightly still hold host objects.
  EXPECT_TRUE(m_Host.VerifyReleases());
  if (m_pReference) EXPECT_EQ(0, m_pReference->OutstandingReferences());
  ModuleUnderTestFixture::TearDown();
}

void RenderedGraphTest::AddVideoAndAudio(int nDurationMs) {
  m_Host.AddStream(vt_test::MakeVideoStream(320, 240, 25.0));
  m_Host.AddStream(vt_test::MakeAudioStream(vt_test::MakePcmFormat(48000, 2, 16)));
  m_Host.SetDurationMs(nDurationMs);
}

testing::AssertionResult RenderedGraphTest::Bind(ITimelineSource* pSource, int nMode) {
  HRESULT hr = m_Module.CreateFilter(&m_pFilter);
  if (FAILED(hr)) return Succeeded(hr, "CreateFilter");
  hr = m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IQuenVantrel)");
  hr = m_pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pFilterSeeking));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMediaSeeking)");
  m_pControl->SetBuildMode(nMode);
  hr = m_pControl->SetSource(pSource);
  if (FAILED(hr)) return Succeeded(hr, "SetSource");
  testing::AssertionResult created = m_Graph.Create();
  if (!created) return created;
  hr = m_Graph.Builder()->QueryInterface(IID_IMediaSeeking,
                                         reinterpret_cast<void**>(&m_pGraphSeeking));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMediaSeeking) of the graph");
  // The filter joins the graph last, with its build mode and source already set.
  return m_Graph.Add(m_pFilter, L"Tessor Quen Vantrel");
}

int RenderedGraphTest::PinCount() {
  int n = 0;
  CComRef<IEnumPins> pEnum;
  if (FAILED(m_pFilter->EnumPins(&pEnum))) return 0;
  CComRef<IPin> pPin;
  while (pEnum->Next(1, &pPin, NULL) == S_OK) {
    ++n;
    // Next stores a new reference in the pointer, so the previous pin's is dropped first.
    pPin.Release();
  }
  return n;
}

CComRef<IPin> RenderedGraphTest::Pin(int nPin) {
  CComRef<IEnumPins> pEnum;
  CComRef<IPin> pPin;
  if (FAILED(m_pFilter->EnumPins(&pEnum))) return pPin;
  if (nPin > 0) pEnum->Skip(nPin);
  // An index past the last pin ends here as a null pointer.
  if (pEnum->Next(1, &pPin, NULL) != S_OK) pPin.Release();
  return pPin;
}

testing::AssertionResult RenderedGraphTest::RenderEveryPin() {
  const int nPins = PinCount();
  if (nPins == 0) return testing::AssertionFailure() << "the filter has no pins";
  for (int n = 0; n < nPins; ++n) {
    CComRef<IPin> pPin = Pin(n);
    const HRESULT hr = m_Graph.Builder()->Render(pPin);
    if (FAILED(hr)) {
      return testing::AssertionFailure()
             << "IGraphBuilder::Render of pin " << n << ": " << HResultText(hr);
    }
    // Render can return a success code for a partial result, which FAILED lets through, so the
    // connection itself is checked too.
    if (!RendererOf(n)) {
      return testing::AssertionFailure() << "pin " << n << " is not connected after Render";
    }
  }
  return testing::AssertionSuccess();
}

CComRef<IBaseFilter> RenderedGraphTest::RendererOf(int nPin) {
  CComRef<IBaseFilter> pRenderer;
  CComRef<IPin> pPin = Pin(nPin);
  CComRef<IPin> pPeer;
  if (!pPin || pPin->ConnectedTo(&pPeer) != S_OK) return pRenderer;
  PIN_INFO info = {};
  // QueryPinInfo hands over a counted filter reference; Attach adopts it without adding another,
  // which would leak the renderer.
  if (SUCCEEDED(pPeer->QueryPinInfo(&info))) pRenderer.Attach(info.pFilter);
  return pRenderer;
}

HRESULT RenderedGraphTest::SettledState(DWORD dwMs, OAFilterState* pState) {
  const ULONGLONG ullDeadline = GetTickCount64() + dwMs;
  for (;;) {
    const HRESULT hr = m_Graph.GetState(0, pState);
    // Errors return at once; on timeout the caller gets VFW_S_STATE_INTERMEDIATE. With dwMs 0 the
    // state is polled exactly once.
    if (hr != VFW_S_STATE_INTERMEDIATE || GetTickCount64() >= ullDeadline) return hr;
    WaitServingMessages(NULL, 10);
  }
}

void RenderedGraphTest::TakeQueuedEvents() {
  // A code never sent, with no time to wait: every queued event is taken and kept.
  m_Graph.WaitForEvent(0x7fffffff, 0);
}

testing::AssertionResult RenderedGraphTest::NoFailureEvents(size_t nFrom) {
  const std::vector<GraphEvent>& events = m_Graph.OtherEvents();
  // With three events already taken, nFrom 3 starts at the fourth; if none followed, the result is
  // success.
  for (size_t i = nFrom; i < events.size(); ++i) {
    const GraphEvent& event = events[i];
    if (event.lCode == VT_EC_FETCH_FAILED || event.lCode == VT_EC_DELIVER_FAILED ||
        event.lCode == EC_ERRORABORT || event.lCode == EC_ERROR_STILLPLAYING) {
      return testing::AssertionFailure() << "failure event " << GraphEventText(event);
    }
  }
  return testing::AssertionSuccess();
}

std::vector<LONGLONG> RenderedGraphTest::FetchedFrameTimes(vt_test::HostMethod method) {
  std::vector<LONGLONG> times;
  for (const vt_test::HostCall& call : m_Host.Log().Calls(vt_test::CallTo(method))) {
    // Times stay in the method's own unit: frame 2 is 80 for GetVideoFrame but 800000 for
    // GetFrameAtTime. Repeated times are kept.
    if (call.hr == S_OK) times.push_back(call.llTime);
  }
  return times;
}
