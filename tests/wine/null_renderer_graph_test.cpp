// The kit's pattern source into the platform's Null Renderer through the platform's filter
// graph manager. The Null Renderer supplies no allocator, so the kit's output pin falls back to
// CLSID_MemoryAllocator; and it sends EC_COMPLETE at once when it never got connected, so the
// samples that reached it are counted on the source's side.
#include <windows.h>
#include <evcode.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/graph_helpers.h"
#include "tests/support/param_name.h"
#include "tests/support/pattern_source.h"
#include "tests/support/wine_clsids.h"

namespace {

constexpr LONG kSamples = 30;

struct ClockSetup {
  const char* pszName;
  BOOL bRemoveClock;  // with the clock the renderer paces the samples (30 x 10 ms)
};

class NullRendererGraphTest : public testing::TestWithParam<ClockSetup> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
    ASSERT_TRUE(Succeeded(CPatternSource::Create(kSamples, &m_pSource), "CPatternSource::Create"));
    ASSERT_TRUE(m_Graph.Create());
    ASSERT_TRUE(m_Graph.Add(m_pSource, L"pattern source"));
    ASSERT_TRUE(m_Graph.AddNew(kClsidNullRenderer, L"null renderer", &m_pRenderer));
    if (GetParam().bRemoveClock) {
      ASSERT_TRUE(m_Graph.RemoveClock());
    }
  }

  void TearDown() override { m_Graph.TearDown(); }

  CComApartment m_Com;
  CComRef<CPatternSource> m_pSource;
  CComRef<IBaseFilter> m_pRenderer;
  CTestGraph m_Graph;
};

TEST_P(NullRendererGraphTest, RendersEverySampleThenCompletes) {
  ASSERT_TRUE(m_Graph.ConnectFilters(m_pSource, m_pRenderer));
  CComRef<IPin> pIn;
  ASSERT_EQ(S_OK, FindPin(m_pRenderer, PINDIR_INPUT, NULL, &pIn));
  AM_MEDIA_TYPE mt = {};
  ASSERT_EQ(S_OK, pIn->ConnectionMediaType(&mt));
  CMediaType offered;
  ASSERT_EQ(S_OK, CPatternSource::OfferedType(&offered));
  EXPECT_EQ(offered, CMediaType(mt));
  FreeMediaType(mt);

  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  ASSERT_TRUE(m_pSource->Pin().WaitForWorkerDone());
  EXPECT_EQ(kSamples, m_pSource->Pin().Delivered());
  EXPECT_EQ(S_OK, m_pSource->Pin().LastDeliverResult());
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
}

TEST_P(NullRendererGraphTest, RunsAgainAfterStop) {
  ASSERT_TRUE(m_Graph.ConnectFilters(m_pSource, m_pRenderer));
  for (int nRun = 0; nRun < 2; ++nRun) {
    SCOPED_TRACE("run " + std::to_string(nRun));
    ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
    ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
    ASSERT_TRUE(m_pSource->Pin().WaitForWorkerDone());
    EXPECT_EQ(kSamples, m_pSource->Pin().Delivered());
    ASSERT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  }
}

// The known behaviour that makes counting necessary: unconnected, the renderer completes at once.
TEST_P(NullRendererGraphTest, AnUnconnectedRendererCompletesWithoutAnySample) {
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  EXPECT_EQ(0, m_pSource->Pin().Delivered());
}

const ClockSetup kClockSetups[] = {
    {"NoClock", TRUE},
    {"GraphClock", FALSE},
};

INSTANTIATE_TEST_SUITE_P(Clocks, NullRendererGraphTest, testing::ValuesIn(kClockSetups),
                         NameFromParam());

}  // namespace
