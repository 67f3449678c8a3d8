// The preview, force-sync and track-mode pins in the platform's own graph: a preview to its end
// through the Null Renderer; a force-sync playback with the graph's clock running and a host too
// slow for real time, against the Null Renderer and the Video Renderer, which both send quality
// messages from inside Receive (on the pin's own worker thread); and a Track graph that pauses
// and stops with nothing ever fetched.
#include <evcode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_timeline.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/module_loader.h"
#include "tests/support/param_name.h"
#include "tests/support/wine_clsids.h"
#include "tests/wine/real_graph_fixture.h"

namespace {

using vt_test::CallTo;
using vt_test::FaceAnswer;
using vt_test::HostCall;
using vt_test::HostFace;
using vt_test::HostMethod;

const REFERENCE_TIME kFrame = 400000;  // 25 frames per second

class RealGraphLivePinsTest : public ModuleUnderTestFixture {
 protected:
  RealGraphLivePinsTest() : ModuleUnderTestFixture(VT_MODULE_PATH) {}

  void TearDown() override {
    m_Graph.TearDown();
    m_pControl.Release();
    m_pFilter.Release();
    EXPECT_TRUE(m_Host.VerifyReleases());
    ModuleUnderTestFixture::TearDown();
  }

  testing::AssertionResult Bind(int nBuildMode) {
    HRESULT hr = m_Module.CreateFilter(&m_pFilter);
    if (FAILED(hr)) return Succeeded(hr, "CreateFilter");
    hr = m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl));
    if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IQuenVantrel)");
    m_pControl->SetBuildMode(nBuildMode);
    hr = m_pControl->SetSource(&m_Host);
    if (FAILED(hr)) return Succeeded(hr, "SetSource");
    if (!m_Graph.Create()) return testing::AssertionFailure() << "no graph";
    return m_Graph.Add(m_pFilter, L"Tessor Quen Vantrel");
  }

  // The frame times the host was asked for, in order.
  std::vector<LONGLONG> FetchTimes(HostMethod method) {
    std::vector<LONGLONG> times;
    for (const HostCall& call : m_Host.Log().Calls(CallTo(method))) times.push_back(call.llTime);
    return times;
  }

  vt_test::CFakeTimeline m_Host;  // outlives the filter and the graph
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CTestGraph m_Graph;
};

// A preview to its end: one BeginPreview and one EndPreview, every frame asked at its exact time.
TEST_F(RealGraphLivePinsTest, APreviewRunsToItsEndThroughTheNullRenderer) {
  m_Host.AddStream(vt_test::MakeVideoStream(160, 120, 25.0));
  m_Host.SetDurationMs(1000);
  m_Host.SetFace(HostFace::FrameSourceEx, FaceAnswer::Present);
  ASSERT_TRUE(Bind(BuildMode::Preview));
  CComRef<IBaseFilter> pRenderer;
  ASSERT_TRUE(m_Graph.AddNew(kClsidNullRenderer, L"null renderer", &pRenderer));
  ASSERT_TRUE(m_Graph.ConnectFilters(m_pFilter, pRenderer));
  ASSERT_TRUE(m_Graph.RemoveClock());

  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  EXPECT_EQ(1, m_Host.Log().Count(CallTo(HostMethod::BeginPreview)));
  EXPECT_EQ(1, m_Host.Log().Count(CallTo(HostMethod::EndPreview)));
  const std::vector<LONGLONG> times = FetchTimes(HostMethod::GetFrameAtTime);
  ASSERT_GE(times.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(i * kFrame, times[i]) << i;
}

struct RendererCase {
  const char* pszName;
  const CLSID* pclsid;
};

class RealGraphForceSync : public RealGraphLivePinsTest,
                           public testing::WithParamInterface<RendererCase> {};

// A host that needs 100 ms for a frame of 40 ms, with the clock running: the renderer reports
// the frames late, the pin skips ahead (fewer frames than the timeline holds, fetch times that
// jump), and the timeline still ends with one end-of-stream and EC_COMPLETE. The renderer calls
// Notify on the thread that is inside the pin's Deliver: nothing may deadlock there.
TEST_P(RealGraphForceSync, ALateRendererMakesThePinSkipAheadAndTheGraphStillCompletes) {
  m_Host.AddStream(vt_test::MakeVideoStream(160, 120, 25.0));
  m_Host.SetDurationMs(2000);
  ASSERT_TRUE(Bind(BuildMode::ForceSync));
  CComRef<IBaseFilter> pRenderer;
  ASSERT_TRUE(m_Graph.AddNew(*GetParam().pclsid, L"renderer", &pRenderer));
  ASSERT_TRUE(m_Graph.ConnectFilters(m_pFilter, pRenderer));
  m_Host.Gate().SetRenderTimeMs(100);

  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, 30000));
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));

  const std::vector<LONGLONG> times = FetchTimes(HostMethod::GetVideoFrame);
  int cDelivered = 0, cJumps = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] - times[i - 1] > 40) ++cJumps;
  }
  for (const HostCall& call : m_Host.Log().Calls(CallTo(HostMethod::GetVideoFrame))) {
    if (call.hr == S_OK) ++cDelivered;
  }
  EXPECT_LT(cDelivered, 50) << "every frame of the timeline was fetched: no skip";
  EXPECT_GT(cJumps, 0) << "no fetch jumped ahead";
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_FETCH_FAILED));
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_DELIVER_FAILED));
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, RealGraphForceSync,
    testing::Values(RendererCase{"NullRenderer", &kClsidNullRenderer},
                    RendererCase{"VideoRenderer", &kClsidVideoRenderer}),
    NameFromParam());

// Two connectable pins per track item, told apart by their ids; the graph pauses and stops, and
// the pins never ask the host for anything.
TEST_F(RealGraphLivePinsTest, ATrackGraphPausesAndStopsWithNothingFetched) {
  m_Host.SetFace(HostFace::TrackCollection, FaceAnswer::Present);
  m_Host.AddTrackItem(0);
  ASSERT_TRUE(Bind(BuildMode::Track));
  for (const wchar_t* pszId : {L"Video", L"Video 2"}) {
    CComRef<IPin> pOut, pIn;
    ASSERT_EQ(S_OK, m_pFilter->FindPin(pszId, &pOut));
    CComRef<IBaseFilter> pRenderer;
    ASSERT_TRUE(m_Graph.AddNew(kClsidNullRenderer, pszId, &pRenderer));
    ASSERT_EQ(S_OK, FindPin(pRenderer, PINDIR_INPUT, NULL, &pIn));
    ASSERT_TRUE(m_Graph.ConnectDirect(pOut, pIn));
  }
  const HRESULT hrPause = m_Graph.Pause();
  EXPECT_TRUE(SUCCEEDED(hrPause)) << std::hex << hrPause;
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  for (const HostCall& call : m_Host.Log().Calls()) {
    EXPECT_NE(HostMethod::GetVideoFrame, call.method);
    EXPECT_NE(HostMethod::GetAudio, call.method);
  }
}

}  // namespace
