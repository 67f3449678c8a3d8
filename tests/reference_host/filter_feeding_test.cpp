// The filter fed by the reference host: the roster it builds from the host's streams, faces and
// track items, an audio export whose every sample decodes back to the position its time names,
// and every host reference released once the filter is gone.

#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include "filter/vantrel_splitter.h"
#include "quenVantrel.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/recording_sink.h"
#include "tools/reference_host/audio_pattern.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

// Members are destroyed in reverse order, so the COM references go before the timeline they may
// point to, and the apartment goes last.
class FilterFeedingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(m_apartment.Result()));
    HRESULT hr = E_UNEXPECTED;
    CUnknown* pUnknown = CVantrelSplitter::CreateInstance(NULL, &hr);
    ASSERT_EQ(S_OK, hr);
    ASSERT_NE(nullptr, pUnknown);
    m_pSplitter = static_cast<CVantrelSplitter*>(pUnknown);
    // A new CUnknown has a reference count of 0, so this first reference is the one that owns the
    // filter. The raw pointer m_pSplitter adds none.
    ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                          reinterpret_cast<void**>(&m_pFilter)));
    ASSERT_EQ(S_OK, m_pFilter->QueryInterface(IID_IQuenVantrel,
                                              reinterpret_cast<void**>(&m_pControl)));
  }
  // Runs even when SetUp or a test stops at a failed assertion, hence the null checks. The graph
  // is stopped first, because pins refuse to disconnect while their filter is active, and the
  // host's counts are read only after the filter is released.
  void TearDown() override {
    if (m_pFilter) m_pFilter->Stop();
    if (m_pSink) {
      m_pSink->Stop();
      m_pSink->InputPin()->Disconnect();
      // Disconnect undoes only the pin it is called on, so both ends need their own call.
      m_pSplitter->GetPin(0)->Disconnect();
    }
    m_pControl.Release();
    m_pFilter.Release();
    m_pSink.Release();
    EXPECT_EQ(0, m_timeline.OutstandingReferences());
    EXPECT_EQ(0, m_timeline.OpenExports());
    EXPECT_EQ(0, m_timeline.OpenPreviews());
  }
  // The mode goes in before the source, so the source is bound with the mode already in place.
  // Returns the result of SetSource.
  HRESULT Bind(int nMode) {
    m_pControl->SetBuildMode(nMode);
    return m_pControl->SetSource(&m_timeline);
  }

  CComApartment m_apartment;
  CReferenceTimeline m_timeline{1000};   // outlives the filter
  CVantrelSplitter* m_pSplitter = NULL;  // kept alive by m_pFilter
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CComRef<CRecordingSink> m_pSink;
};

// Streams 0 and 3 are audio, 1 and 4 video, and stream 2 is neither, which gives 4 pins. Once the
// host offers stream selection and stream 1 is deselected, 3 remain.
TEST_F(FilterFeedingTest, PinsForTheSelectedAudioAndVideoStreams) {
  ASSERT_EQ(S_OK, m_timeline.AddPositionCodeStream(48000, 2));
  ASSERT_EQ(S_OK, m_timeline.AddVideoStream(ReferenceVideoFormat{}));
  ASSERT_EQ(S_OK, m_timeline.AddOtherStream(2));
  ASSERT_EQ(S_OK, m_timeline.AddToneStream(44100, 1, 440));
  ASSERT_EQ(S_OK, m_timeline.AddVideoStream(ReferenceVideoFormat{}));
  ReferenceFaces faces;
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  EXPECT_EQ(4, m_pSplitter->GetPinCount());

  faces.bStreamSelect = true;
  m_timeline.SetFaces(faces);
  ASSERT_EQ(S_OK, m_timeline.SelectStream(1, false));
  // Binding the same source again must replace the earlier pins; adding to them would give 7.
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  EXPECT_EQ(3, m_pSplitter->GetPinCount());
  // The filter is still alive and bound here, so building the pins must not leave host references
  // held.
  EXPECT_EQ(0, m_timeline.OutstandingReferences());
}

// Two of the three items are not excluded, and 2 * 2 gives 4 pins.
TEST_F(FilterFeedingTest, TwoPinsPerTrackItemNotExcluded) {
  for (bool bExcluded : {false, true, false}) ASSERT_EQ(S_OK, m_timeline.AddTrackItem(bExcluded));
  ReferenceFaces faces;
  faces.bTrackCollection = true;
  m_timeline.SetFaces(faces);
  ASSERT_EQ(S_OK, Bind(BuildMode::Track));
  EXPECT_EQ(4, m_pSplitter->GetPinCount());
  EXPECT_EQ(0, m_timeline.OutstandingReferences());
}

// Runs a real graph from filter to sink and checks the result in two ways: each sample's content
// must match its own time stamp, and must follow directly on the sample before it.
TEST_F(FilterFeedingTest, AnAudioExportDeliversEverySampleOfTheTimelineInPlace) {
  ASSERT_EQ(S_OK, m_timeline.AddPositionCodeStream(48000, 2));
  m_timeline.SetFaces(ReferenceFaces{true, true, true, true});
  ASSERT_EQ(S_OK, Bind(BuildMode::Export));
  ASSERT_EQ(1, m_pSplitter->GetPinCount());
  ASSERT_EQ(S_OK, CRecordingSink::Create(&m_pSink));
  // Set before any data flows, since the decoding below needs the bytes of every sample.
  m_pSink->Recorder().SetKeepBytes(TRUE);
  ASSERT_EQ(S_OK, m_pSplitter->GetPin(0)->Connect(m_pSink->InputPin(), NULL));

  // The sink changes state before the filter at each step, so it is ready to receive when the
  // filter starts to deliver.
  ASSERT_EQ(S_OK, m_pSink->Pause());
  ASSERT_EQ(S_OK, m_pFilter->Pause());
  ASSERT_EQ(S_OK, m_pSink->Run(0));
  ASSERT_EQ(S_OK, m_pFilter->Run(0));
  ASSERT_TRUE(m_pSink->Recorder().WaitForEndOfStream());
  // Streaming is stopped before the recorded samples are read.
  ASSERT_EQ(S_OK, m_pFilter->Stop());

  const WAVEFORMATEX& wfx = *m_timeline.Format(0);
  LONGLONG llFrames = 0;
  for (const SinkSample& sample : m_pSink->Recorder().Accepted()) {
    SCOPED_TRACE(testing::Message() << "sample " << sample.lIndex);
    LONGLONG llFirst = -1;
    ASSERT_EQ(S_OK, DecodeAudioPosition(wfx, sample.bytes.data(), sample.bytes.size(), &llFirst));
    // Time is in units of 100 ns, 10000000 to the second, so a start of 2000000 names frame 9600.
    EXPECT_EQ(sample.rtStart * 48000 / 10000000, llFirst);
    // llFrames counts the frames delivered so far, so a gap or an overlap between samples shows
    // here.
    EXPECT_EQ(llFrames, llFirst);
    llFrames += static_cast<LONGLONG>(sample.bytes.size() / wfx.nBlockAlign);
  }
  // The timeline lasts 1000 ms, which is 48000 frames; a missing tail would show only in this
  // total.
  EXPECT_EQ(48000, llFrames);
  EXPECT_TRUE(m_pSink->Recorder().Violations().empty());
}

}  // namespace
