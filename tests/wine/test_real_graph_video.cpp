// A video stream through the platform's graph manager into its Null Renderer, which supplies no
// allocator: the video pin brings its own one buffer, every frame of the timeline is copied and
// delivered once, and the graph completes. The export pin in its legacy header (the form the
// platform's AVI Mux takes) and the playback pin, with the graph's clock removed.
#include <evcode.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_timeline.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/module_loader.h"
#include "tests/support/param_name.h"
#include "tests/support/wine_clsids.h"
#include "tests/wine/real_graph_fixture.h"

namespace {

using vt_test::CallTo;
using vt_test::HostCall;
using vt_test::HostMethod;

struct VideoGraphCase {
  const char* pszName;
  int nBuildMode;
  BOOL bLegacyFormat;
  const GUID* pFormatType;  // of the connection
};

class RealGraphVideoTest : public ModuleUnderTestFixture,
                           public testing::WithParamInterface<VideoGraphCase> {
 protected:
  RealGraphVideoTest() : ModuleUnderTestFixture(VT_MODULE_PATH) {}

  void TearDown() override {
    m_Graph.TearDown();
    m_pControl.Release();
    m_pFilter.Release();
    EXPECT_TRUE(m_Host.VerifyReleases());
    ModuleUnderTestFixture::TearDown();
  }

  vt_test::CFakeTimeline m_Host;  // outlives the filter and the graph
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CTestGraph m_Graph;
};

TEST_P(RealGraphVideoTest, EveryFrameIsDeliveredOnceThenTheGraphCompletes) {
  const VideoGraphCase& c = GetParam();
  m_Host.AddStream(vt_test::MakeVideoStream(160, 120, 25.0));
  m_Host.SetDurationMs(1000);
  ASSERT_EQ(S_OK, m_Module.CreateFilter(&m_pFilter));
  ASSERT_EQ(S_OK,
            m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl)));
  ASSERT_EQ(S_OK, m_pControl->SetBuildMode(c.nBuildMode));
  ASSERT_EQ(S_OK, m_pControl->SetLegacyFormat(c.bLegacyFormat));
  ASSERT_EQ(S_OK, m_pControl->SetSource(&m_Host));

  ASSERT_TRUE(m_Graph.Create());
  ASSERT_TRUE(m_Graph.Add(m_pFilter, L"Tessor Quen Vantrel"));
  CComRef<IBaseFilter> pRenderer;
  ASSERT_TRUE(m_Graph.AddNew(kClsidNullRenderer, L"null renderer", &pRenderer));
  ASSERT_TRUE(m_Graph.ConnectFilters(m_pFilter, pRenderer));
  CComRef<IPin> pIn;
  ASSERT_EQ(S_OK, FindPin(pRenderer, PINDIR_INPUT, NULL, &pIn));
  AM_MEDIA_TYPE mt = {};
  ASSERT_EQ(S_OK, pIn->ConnectionMediaType(&mt));
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, mt.majortype));
  EXPECT_TRUE(IsEqualGUID(*c.pFormatType, mt.formattype));
  FreeMediaType(mt);
  ASSERT_TRUE(m_Graph.RemoveClock());

  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));

  // 25 frames, each fetched, copied and delivered once: no retry means no delivery failed.
  int cFrames = 0;
  for (const HostCall& call : m_Host.Log().Calls(CallTo(HostMethod::GetVideoFrame))) {
    if (call.hr == S_OK) ++cFrames;
  }
  EXPECT_EQ(25, cFrames);
  EXPECT_EQ(25, m_Host.Log().Count(CallTo(HostMethod::CopyTo)));
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_FETCH_FAILED));
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_DELIVER_FAILED));
}

INSTANTIATE_TEST_SUITE_P(
    Pins, RealGraphVideoTest,
    testing::Values(
        VideoGraphCase{"ExportLegacyHeader", BuildMode::Export, TRUE, &FORMAT_VideoInfo},
        VideoGraphCase{"Playback", BuildMode::Playback, FALSE, &FORMAT_VideoInfo2}),
    NameFromParam());

}  // namespace
