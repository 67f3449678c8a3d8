// The renderer base: it says it is a renderer, completes once per run when the end-of-stream
// takes effect while it runs (or at the next Run), drops that completion on a flush, turns
// samples away while flushing or stopped, and records protocol breaches as they happen.
#include "tools/sinks/renderer_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/sinks/sink_test_rig.h"
#include "tests/support/graph_helpers.h"

namespace {

// The smallest sink on the base: every sample's start time is kept.
class CTimesSink : public CRendererSink {
 public:
  static HRESULT Create(CTimesSink** ppSink) { return CreateSink(ppSink); }

  // Returns a copy made under the stream lock, so a test can compare the times after the lock is
  // released.
  std::vector<REFERENCE_TIME> Starts() {
    CAutoLock lock(&m_csStream);
    return m_Starts;
  }

 private:
  friend class CRendererSink;  // CreateSink
  explicit CTimesSink(HRESULT* phr) : CRendererSink(TEXT("times sink"), GUID_NULL, phr) {}

  // Compares the major type alone, so the bare type from AudioOnly, with no subtype or format set,
  // is enough to connect.
  HRESULT CheckInputType(const CMediaType* pmt) override {
    return *pmt->Type() == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT RenderSample(IMediaSample* pSample) override {
    REFERENCE_TIME rtStart = 0, rtStop = 0;
    pSample->GetTime(&rtStart, &rtStop);
    m_Starts.push_back(rtStart);
    return S_OK;
  }

  std::vector<REFERENCE_TIME> m_Starts;  // under m_csStream
};

CMediaType AudioOnly() {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Audio);
  return mt;
}

class RendererSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
    ASSERT_EQ(S_OK, CTimesSink::Create(&m_pSink));
    ASSERT_TRUE(m_Rig.Connect(AudioOnly(), 64, m_pSink, m_pSink->InputPin()));
  }

  // Returns whatever Send returns, so a test can expect a refusal as well as a success. The eight
  // bytes fit the 64-byte buffers asked for in SetUp, and a sample lasts 10 units, so starts of 0
  // and 10 abut.
  HRESULT SendAt(REFERENCE_TIME rtStart, BOOL bDiscontinuity = FALSE) {
    FedSample sample;
    sample.bytes.assign(8, 0);
    sample.rtStart = rtStart;
    sample.rtStop = rtStart + 10;
    sample.bDiscontinuity = bDiscontinuity;
    return m_Rig.Feeder()->Send(sample);
  }

  // Members go in reverse order: the rig first stops and disconnects both filters, then the sink's
  // reference is dropped, and COM is left last, when no filter remains.
  CComApartment m_Com;
  CComRef<CTimesSink> m_pSink;
  CFeederRig m_Rig;
};

TEST_F(RendererSinkTest, TellsTheGraphItIsARenderer) {
  CComRef<IAMFilterMiscFlags> pFlags;
  ASSERT_EQ(S_OK, m_pSink->QueryInterface(IID_IAMFilterMiscFlags,
                                          reinterpret_cast<void**>(&pFlags)));
  EXPECT_EQ(static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER), pFlags->GetMiscFlags());
}

TEST_F(RendererSinkTest, CompletesAtTheEndOfStreamWhileRunning) {
  ASSERT_EQ(S_OK, m_Rig.Run());
  ASSERT_EQ(S_OK, SendAt(0));
  EXPECT_EQ(0, m_pSink->CompletesSent());
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  // The end-of-stream is delivered on the test's own thread, so the count is read straight after
  // the call without waiting.
  EXPECT_EQ(1, m_pSink->CompletesSent());
  EXPECT_THAT(m_pSink->Violations(), testing::IsEmpty());
}

TEST_F(RendererSinkTest, AnEndOfStreamWhilePausedCompletesAtTheNextRun) {
  ASSERT_EQ(S_OK, m_Rig.Pause());
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  EXPECT_EQ(0, m_pSink->CompletesSent());
  ASSERT_EQ(S_OK, m_Rig.Run());
  EXPECT_EQ(1, m_pSink->CompletesSent());
}

TEST_F(RendererSinkTest, AFlushDropsAPendingCompletion) {
  ASSERT_EQ(S_OK, m_Rig.Pause());
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  // SendSeek flushes and opens a new segment but sends no second end-of-stream, so the Run below
  // has nothing left to complete.
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendSeek());
  ASSERT_EQ(S_OK, m_Rig.Run());
  EXPECT_EQ(0, m_pSink->CompletesSent());
}

TEST_F(RendererSinkTest, RecordsASampleAfterTheEndOfStream) {
  ASSERT_EQ(S_OK, m_Rig.Run());
  ASSERT_EQ(S_OK, SendAt(0));
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  // The answer is left unchecked, since this test is about the recorded breach. Samples count from
  // 0: the one at time 0 is sample 0, and this one is sample 1.
  SendAt(10);
  EXPECT_THAT(m_pSink->Violations(),
              testing::ElementsAre(testing::HasSubstr("sample 1 after end-of-stream")));
}

TEST_F(RendererSinkTest, RecordsTimesGoingBackWithinASegment) {
  ASSERT_EQ(S_OK, m_Rig.Run());
  ASSERT_EQ(S_OK, SendAt(20));
  // Going back from 20 to 10 is recorded as a breach, yet the sample is still accepted and
  // rendered, as the kept times show.
  ASSERT_EQ(S_OK, SendAt(10));
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendSeek());
  // The flush starts the comparison of times afresh, so 0 after 10 is no breach. The discontinuity
  // flag keeps the rule about the first sample after a flush from adding a second entry to the
  // list.
  ASSERT_EQ(S_OK, SendAt(0, TRUE));
  EXPECT_THAT(m_pSink->Violations(),
              testing::ElementsAre(testing::HasSubstr("before the previous sample's 20")));
  EXPECT_EQ((std::vector<REFERENCE_TIME>{20, 10, 0}), m_pSink->Starts());
}

TEST_F(RendererSinkTest, WantsASegmentFirstAndADiscontinuityAfterEachFlush) {
  // This must come before Run, because the feeder's pin reads the setting when it goes active.
  m_Rig.Feeder()->SetSegmentAtStart(FALSE);
  ASSERT_EQ(S_OK, m_Rig.Run());
  ASSERT_EQ(S_OK, SendAt(0));
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendSeek());
  // The seek did bring a segment, so just the missing discontinuity is recorded here. The
  // numbering runs on across the flush, which makes this sample 1.
  ASSERT_EQ(S_OK, SendAt(0));
  EXPECT_THAT(m_pSink->Violations(),
              testing::ElementsAre(testing::HasSubstr("sample 0 before the first new segment"),
                                   testing::HasSubstr("sample 1 is the first after a flush")));
}

TEST_F(RendererSinkTest, TurnsSamplesAwayWhileFlushingAndWhenStopped) {
  ASSERT_EQ(S_OK, m_Rig.Run());
  // The flush is begun on the sink's pin directly, because the feeder's SendSeek would end it
  // again before a sample could be sent in between.
  ASSERT_EQ(S_OK, m_pSink->InputPin()->BeginFlush());
  EXPECT_EQ(S_FALSE, SendAt(0));
  ASSERT_EQ(S_OK, m_pSink->InputPin()->EndFlush());
  // Upstream still runs for a moment after a graph stops its renderer; the sink's allocator is
  // decommitted then, so nothing reaches the subclass.
  ASSERT_EQ(S_OK, m_pSink->Stop());
  EXPECT_TRUE(FAILED(SendAt(0)));
  EXPECT_THAT(m_pSink->Starts(), testing::IsEmpty());
  EXPECT_THAT(m_pSink->Violations(), testing::IsEmpty());
}

}  // namespace
