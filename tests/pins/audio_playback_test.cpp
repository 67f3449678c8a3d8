// A filter with two audio streams plays to the end through the target's filter graph (the
// platform's on Windows, the stand-in's on Linux) into two recording sinks: every stream arrives
// whole, in abutting samples, with its end-of-stream once.
#include <gtest/gtest.h>

#include <evcode.h>

#include <string>
#include <vector>

#include "filter/vantrel_splitter.h"
#include "pins/audio_output_pin.h"
#include "tests/support/fake_timeline.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/recording_sink.h"

namespace {

using vt_test::MakePcmFormat;

// A whole number of 200 ms chunks, so each stream ends on a full sample.
const int kDurationMs = 2000;

// Builds host, filter, graph and one sink per stream. Index i means the same stream in m_Formats,
// m_Sinks, the filter's pins and the host's byte pattern, which lets the test check each sink by
// its index alone.
class AudioPlaybackGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
    // The formats differ in rate, channels and sample width, so 200 ms are 38400 bytes in one
    // stream and 4410 in the other, and audio sent to the wrong pin cannot pass.
    m_Formats = {MakePcmFormat(48000, 2, 16), MakePcmFormat(22050, 1, 8)};
    for (const WAVEFORMATEX& wfx : m_Formats) m_Host.AddStream(vt_test::MakeAudioStream(wfx));
    m_Host.SetDurationMs(kDurationMs);

    HRESULT hr = S_OK;
    CUnknown* pUnknown = CVantrelSplitter::CreateInstance(NULL, &hr);
    ASSERT_TRUE(Succeeded(hr, "CreateInstance"));
    // A new CUnknown starts with a count of zero. This query takes its first reference, and
    // pSplitter below borrows the object for as long as m_pFilter holds it.
    ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(
                        IID_IBaseFilter, reinterpret_cast<void**>(&m_pFilter)));
    CComRef<IQuenVantrel> pControl;
    ASSERT_EQ(S_OK, m_pFilter->QueryInterface(IID_IQuenVantrel,
                                              reinterpret_cast<void**>(&pControl)));
    // The pins come from the host's streams, so the streams are added before this call and the
    // pins are counted and connected after it.
    ASSERT_EQ(S_OK, pControl->SetSource(&m_Host));
    CVantrelSplitter* pSplitter = static_cast<CVantrelSplitter*>(pUnknown);
    ASSERT_EQ(static_cast<int>(m_Formats.size()), pSplitter->GetPinCount());

    ASSERT_TRUE(m_Graph.Create());
    ASSERT_TRUE(m_Graph.Add(m_pFilter, L"splitter"));
    for (size_t i = 0; i < m_Formats.size(); ++i) {
      CRecordingSink* pSink = NULL;
      ASSERT_TRUE(Succeeded(CRecordingSink::Create(&pSink), "CRecordingSink::Create"));
      m_Sinks.emplace_back();
      m_Sinks.back().Attach(pSink);
      // The recorder has to keep the bytes from the first sample on, because the pattern is
      // checked after the stream has ended.
      pSink->Recorder().SetKeepBytes(TRUE);
      ASSERT_TRUE(m_Graph.Add(pSink, (L"sink " + std::to_wstring(i)).c_str()));
      ASSERT_TRUE(m_Graph.ConnectDirect(pSplitter->GetPin(static_cast<int>(i)), pSink->InputPin()));
    }
    // Without a reference clock nothing is paced to real time, and the two seconds pass as fast as
    // the samples can be delivered.
    ASSERT_TRUE(m_Graph.RemoveClock());
  }

  void TearDown() override {
    // The graph goes first because it holds references to the filter and the sinks. The host's
    // releases can be judged only after the filter is gone, since until then it may rightly hold
    // objects of the host.
    m_Graph.TearDown();
    m_Sinks.clear();
    m_pFilter.Release();
    EXPECT_TRUE(m_Host.VerifyReleases());
  }

  // Members are destroyed in reverse order, so the apartment, declared first, outlives every COM
  // reference below it.
  CComApartment m_Com;
  vt_test::CFakeTimeline m_Host;
  std::vector<WAVEFORMATEX> m_Formats;
  CComRef<IBaseFilter> m_pFilter;
  std::vector<CComRef<CRecordingSink>> m_Sinks;
  CTestGraph m_Graph;
};

TEST_F(AudioPlaybackGraphTest, EveryStreamArrivesWholeInAbuttingSamples) {
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));

  for (size_t nStream = 0; nStream < m_Sinks.size(); ++nStream) {
    SCOPED_TRACE("stream " + std::to_string(nStream));
    CSinkRecorder& recorder = m_Sinks[nStream]->Recorder();
    ASSERT_TRUE(recorder.WaitForEndOfStream());
    const std::vector<SinkSample> samples = recorder.Accepted();
    // 2000 / 200 = 10 samples in each stream, whatever its format.
    ASSERT_EQ(static_cast<size_t>(kDurationMs / 200), samples.size());
    LONGLONG llOffset = 0;
    REFERENCE_TIME rtExpectedStart = 0;
    for (const SinkSample& sample : samples) {
      EXPECT_EQ(rtExpectedStart, sample.rtStart);
      EXPECT_TRUE(vt_test::VerifyAudioPattern(static_cast<int>(nStream), llOffset,
                                              sample.bytes.data(), sample.bytes.size()));
      llOffset += sample.lActualLength;
      rtExpectedStart = sample.rtStop;
    }
    // Start times and offsets were carried from sample to sample, so the final sums prove that
    // nothing is missing at the end: 2000 ms in both streams, with 384000 bytes in the first and
    // 44100 in the second.
    EXPECT_EQ(VtMsToRefTime(kDurationMs), rtExpectedStart);
    EXPECT_EQ(vt_test::AudioByteOffset(m_Formats[nStream], kDurationMs), llOffset);
    EXPECT_EQ(1, recorder.Count(SinkEventKind::EndOfStream));
    EXPECT_TRUE(recorder.Violations().empty());
  }
  // Both sinks are renderers: the graph reports the end once both have seen theirs.
  EXPECT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
}

}  // namespace
