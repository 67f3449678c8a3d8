// The kit's pattern source into the recording sink through the target's filter graph manager:
// the same calls on both targets, the platform's graph on Windows.
#include <windows.h>
#include <evcode.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/graph_helpers.h"
#include "tests/support/param_name.h"
#include "tests/support/pattern_source.h"
#include "tests/support/recording_sink.h"

namespace {

// Both the source's length and the number of samples expected from each run, so a test with two
// runs ends with 60 in the recorder.
constexpr LONG kSamples = 30;

struct GraphSetup {
  const char* pszName;
  BOOL bRemoveClock;
  BOOL bSinkSuppliesAllocator;
};

class SourceToSinkGraphTest : public testing::TestWithParam<GraphSetup> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
    ASSERT_TRUE(Succeeded(CPatternSource::Create(kSamples, &m_pSource), "CPatternSource::Create"));
    ASSERT_TRUE(Succeeded(CRecordingSink::Create(&m_pSink), "CRecordingSink::Create"));
    // Must come before ConnectDirect: the allocator is agreed on while the pins connect, so a
    // later choice would not affect this connection.
    m_pSink->SupplyAllocator(GetParam().bSinkSuppliesAllocator);
    ASSERT_TRUE(m_Graph.Create());
    ASSERT_TRUE(m_Graph.Add(m_pSource, L"pattern source"));
    ASSERT_TRUE(m_Graph.Add(m_pSink, L"recording sink"));
    ASSERT_TRUE(m_Graph.ConnectDirect(m_pSource->OutputPin(), m_pSink->InputPin()));
    if (GetParam().bRemoveClock) {
      ASSERT_TRUE(m_Graph.RemoveClock());
    }
  }

  void TearDown() override { m_Graph.TearDown(); }

  // One run to the end: EC_COMPLETE from the graph, then the whole stream checked.
  void RunToCompletion(LONG cSamplesBefore) {
    // cSamplesBefore is how many samples the recorder already holds from earlier runs. The
    // recorder keeps adding up, so the second run passes 30 and checks only the entries after
    // those.
    ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
    GraphEvent complete;

    ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, kGenerousWaitMs, &complete));
    // The first parameter of EC_COMPLETE is the HRESULT of the finished stream, so a run that
    // ended in an error is caught here.
    EXPECT_EQ(S_OK, static_cast<HRESULT>(complete.lParam1));
    CSinkRecorder& recorder = m_pSink->Recorder();
    std::vector<SinkSample> samples = recorder.Samples();
    // Fatal, because the loop below indexes up to cSamplesBefore + kSamples - 1.
    ASSERT_EQ(static_cast<size_t>(cSamplesBefore + kSamples), samples.size());
    for (LONG i = 0; i < kSamples; ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      const SinkSample& s = samples[cSamplesBefore + i];
      EXPECT_EQ(S_OK, s.hrAnswer);
      EXPECT_TRUE(s.bStopValid);
      // Computed from i alone, so times must begin at zero again in each run: in the second run
      // samples[30] starts at 0 and samples[31] at one sample duration.
      EXPECT_EQ(i * CPatternSourcePin::kSampleDuration, s.rtStart);
      EXPECT_EQ((i + 1) * CPatternSourcePin::kSampleDuration, s.rtStop);
      EXPECT_TRUE(s.bSyncPoint);
      EXPECT_EQ(i == 0, !!s.bDiscontinuity);
      EXPECT_EQ(CPatternSourcePin::kSampleBytes, s.lActualLength);
      EXPECT_EQ(CPatternSourcePin::PatternHash(i), s.ullHash);
    }
    // Compared with one run's count even on the second run, so the pin has to count afresh each
    // time while the recorder does not.
    EXPECT_EQ(kSamples, m_pSource->Pin().Delivered());
    EXPECT_THAT(recorder.Violations(), testing::IsEmpty());
  }

  // Members are destroyed in reverse order: the graph goes first, then the sink and the source,
  // and the COM apartment outlives them all.
  CComApartment m_Com;
  CComRef<CPatternSource> m_pSource;
  CComRef<CRecordingSink> m_pSink;
  CTestGraph m_Graph;
};

TEST_P(SourceToSinkGraphTest, DeliversEverySampleThenCompletes) {
  RunToCompletion(0);
  EXPECT_EQ(GetParam().bSinkSuppliesAllocator, m_pSink->UsesOwnAllocator());
  std::vector<SinkEvent> events = m_pSink->Recorder().Events();
  // Fatal, since back() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(SinkEventKind::EndOfStream, events.back().eKind);
  EXPECT_EQ(1, m_pSink->Recorder().Count(SinkEventKind::EndOfStream));
  EXPECT_EQ(1, m_pSink->CompletesSent());
  // The samples came on the source's worker, not on the test's thread.
  for (const SinkEvent& event : events) {
    if (event.eKind == SinkEventKind::Sample) EXPECT_NE(GetCurrentThreadId(), event.dwThreadId);
  }
}

TEST_P(SourceToSinkGraphTest, StartsAfreshAfterStop) {
  RunToCompletion(0);
  ASSERT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  RunToCompletion(kSamples);
  // One end of stream per run, both still in the recorder because nothing clears it between runs.
  EXPECT_EQ(2, m_pSink->Recorder().Count(SinkEventKind::EndOfStream));
}

const GraphSetup kGraphSetups[] = {
    {"SinkAllocatorNoClock", TRUE, TRUE},
    {"SinkAllocatorWithClock", FALSE, TRUE},
    {"SourceAllocatorNoClock", TRUE, FALSE},
};

INSTANTIATE_TEST_SUITE_P(Setups, SourceToSinkGraphTest, testing::ValuesIn(kGraphSetups),
                         NameFromParam());

}  // namespace
