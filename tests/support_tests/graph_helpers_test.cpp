// The graph helpers on the target's own graph manager: pins found by direction and name, and
// notifications other than the awaited one kept in order with their parameters.
#include "tests/support/graph_helpers.h"

#include <evcode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/param_name.h"
#include "tests/support/pattern_source.h"
#include "tests/support/recording_sink.h"

namespace {

// Private codes of the kind the filter raises.
const LONG kPrivateCodeA = static_cast<LONG>(0x84000025);
const LONG kPrivateCodeB = static_cast<LONG>(0x84000026);

// One FindPin call with its outcome. hrExpected also fixes the pin: S_OK means the queried
// filter's own pin, any other code means NULL.
struct PinQuery {
  const char* pszName;
  BOOL bSource;  // look on the pattern source, else on the recording sink
  PIN_DIRECTION dir;
  LPCWSTR pszPinName;
  HRESULT hrExpected;
};

class FindPinTest : public testing::TestWithParam<PinQuery> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
    ASSERT_TRUE(Succeeded(CPatternSource::Create(0, &m_pSource), "CPatternSource::Create"));
    ASSERT_TRUE(Succeeded(CRecordingSink::Create(&m_pSink), "CRecordingSink::Create"));
  }

  // Declared ahead of the references, so it is destroyed after them and they let go of their
  // filters while the apartment object still exists.
  CComApartment m_Com;
  CComRef<CPatternSource> m_pSource;
  CComRef<CRecordingSink> m_pSink;
};

TEST_P(FindPinTest, FindsByDirectionAndName) {
  const PinQuery& q = GetParam();
  IBaseFilter* pFilter = q.bSource ? static_cast<IBaseFilter*>(m_pSource.Get())
                                   : static_cast<IBaseFilter*>(m_pSink.Get());
  IPin* pExpected = q.bSource ? m_pSource->OutputPin() : m_pSink->InputPin();
  CComRef<IPin> pPin;
  EXPECT_EQ(q.hrExpected, FindPin(pFilter, q.dir, q.pszPinName, &pPin));
  // A failed search must leave the out pointer NULL, so a caller that ignores the result cannot
  // pick up a wrong pin.
  EXPECT_EQ(q.hrExpected == S_OK ? pExpected : NULL, pPin.Get());
}

// A NULL name searches by direction alone. WrongName asks the source's output side for "In", the
// sink's pin name; a search that ignored names would return "Out" and fail the case.
const PinQuery kPinQueries[] = {
    {"OutputByDirection", TRUE, PINDIR_OUTPUT, NULL, S_OK},
    {"OutputByName", TRUE, PINDIR_OUTPUT, L"Out", S_OK},
    {"WrongName", TRUE, PINDIR_OUTPUT, L"In", VFW_E_NOT_FOUND},
    {"NoInputOnASource", TRUE, PINDIR_INPUT, NULL, VFW_E_NOT_FOUND},
    {"InputByName", FALSE, PINDIR_INPUT, L"In", S_OK},
    {"NoOutputOnASink", FALSE, PINDIR_OUTPUT, NULL, VFW_E_NOT_FOUND},
};

INSTANTIATE_TEST_SUITE_P(Queries, FindPinTest, testing::ValuesIn(kPinQueries), NameFromParam());

class GraphEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
    ASSERT_TRUE(Succeeded(CPatternSource::Create(3, &m_pSource), "CPatternSource::Create"));
    ASSERT_TRUE(Succeeded(CRecordingSink::Create(&m_pSink), "CRecordingSink::Create"));
    ASSERT_TRUE(m_Graph.Create());
    ASSERT_TRUE(m_Graph.Add(m_pSource, L"pattern source"));
    ASSERT_TRUE(m_Graph.Add(m_pSink, L"recording sink"));
    ASSERT_TRUE(m_Graph.ConnectFilters(m_pSource, m_pSink));
    ASSERT_TRUE(m_Graph.RemoveClock());
  }

  CComApartment m_Com;
  CComRef<CPatternSource> m_pSource;
  CComRef<CRecordingSink> m_pSink;
  CTestGraph m_Graph;
};

// Both private events are raised before Run, so WaitForEvent meets them ahead of EC_COMPLETE and
// has to set them aside instead of dropping them.
TEST_F(GraphEventsTest, KeepsTheOtherEventsInOrderWithTheirParameters) {
  ASSERT_EQ(S_OK, m_pSink->NotifyEvent(kPrivateCodeA, 1, 2));
  ASSERT_EQ(S_OK, m_pSink->NotifyEvent(kPrivateCodeB, 3, 4));
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  GraphEvent complete;
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, kGenerousWaitMs, &complete));
  EXPECT_EQ(static_cast<LONG>(EC_COMPLETE), complete.lCode);

  std::vector<GraphEvent> privateEvents;
  // The graph manager may raise events of its own during the run, so the two private codes are
  // picked out before order and count are compared.
  for (const GraphEvent& event : m_Graph.OtherEvents()) {
    if (event.lCode == kPrivateCodeA || event.lCode == kPrivateCodeB)
      privateEvents.push_back(event);
  }
  ASSERT_EQ(2u, privateEvents.size());
  EXPECT_EQ(kPrivateCodeA, privateEvents[0].lCode);
  EXPECT_EQ(1, privateEvents[0].lParam1);
  EXPECT_EQ(2, privateEvents[0].lParam2);
  EXPECT_EQ(kPrivateCodeB, privateEvents[1].lCode);
  EXPECT_EQ(3, privateEvents[1].lParam1);
  EXPECT_EQ(4, privateEvents[1].lParam2);
}

// The graph is not run and nothing raises EC_USERABORT, so the wait has to run out; 50 ms keeps
// that expected timeout short.
TEST_F(GraphEventsTest, AnEventThatNeverComesFailsTheWaitAndNamesWhatDidCome) {
  ASSERT_EQ(S_OK, m_pSink->NotifyEvent(kPrivateCodeA, 5, 6));
  testing::AssertionResult waited = m_Graph.WaitForEvent(EC_USERABORT, 50);
  EXPECT_FALSE(waited);
  // The failure text lists the event that did arrive, code first and then both parameters in
  // hexadecimal.
  EXPECT_THAT(waited.message(), testing::HasSubstr("0x84000025 (0x5, 0x6)"));
}

}  // namespace
