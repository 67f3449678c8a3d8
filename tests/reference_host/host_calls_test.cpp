// The reference host called the way the filter calls it: each method with the arguments the
// roster and the pins pass, in the order they pass them, and every object released once. (Which
// slot each method sits at is the header's contract, pinned in tests/host/host_contract_test.cpp;
// the host's classes override every slot, so they cannot sit elsewhere.)

#include <gtest/gtest.h>

#include <vector>

#include "quenVantrel.h"
#include "tests/reference_host/frame_copy.h"
#include "tools/reference_host/audio_pattern.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

// Plays the filter's part against the reference host, checking results, frame times and reference
// counts for the roster and for the audio, playback, preview and export pins. Calls go through the
// ITimelineSource pointer or an interface obtained from it with Query, while m_timeline is used
// directly to set up streams and read counters. Frames fetched by the pin tests go to a copy
// helper that formats, checks and releases them. TearDown fails a test that leaves a reference
// behind, so what a test obtains must be released before it ends.
template <class I>
I* Query(ITimelineSource* pSource) {
  // The HRESULT is dropped, so callers learn of a refused interface from a null pointer. A
  // non-null result carries a reference that the caller must release.
  I* p = nullptr;
  pSource->QueryInterface(HostInterfaceId<I>(), reinterpret_cast<void**>(&p));
  return p;
}

class HostCallsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order of the two adds fixes the indices the tests use: 0 is audio and 1 is video.
    ASSERT_EQ(S_OK, m_timeline.AddPositionCodeStream(48000, 2));
    ReferenceVideoFormat video;
    video.nWidth = 640;
    video.nHeight = 480;
    // One frame at this rate lasts 10,000,000 / 29.97 = 333667 units of 100 ns, the step behind
    // the times expected below.
    video.dFramesPerSecond = 29.97;
    video.nAspectX = 4;
    video.nAspectY = 3;
    ASSERT_EQ(S_OK, m_timeline.AddVideoStream(video));
    // One item is added as included and one as excluded, in that order; RosterCalls expects to
    // read back 0 and then 1.
    ASSERT_EQ(S_OK, m_timeline.AddTrackItem(false));
    ASSERT_EQ(S_OK, m_timeline.AddTrackItem(true));
    m_timeline.SetFaces(ReferenceFaces{true, true, true, true});
  }
  void TearDown() override { EXPECT_EQ(0, m_timeline.OutstandingReferences()); }

  // The live form of the sample copy for a frame fetched at 640x480: resize to the pin's size,
  // choose the sample's format, copy; then the frame's release.
  void ExpectLiveCopy(ISourceFrame* pFrame, REFERENCE_TIME rtExpected) {
    FrameInfo info = {};
    info.cbSize = 52;
    // Asked before Resize, so the answer describes the frame as fetched: 640x480 in RGB32.
    EXPECT_EQ(S_OK, pFrame->GetFrameInfo(&info));
    EXPECT_EQ(640, info.nWidth);
    EXPECT_EQ(480, info.nHeight);
    EXPECT_EQ(HostPixelFormat::RGB32, info.nPixelFormat);
    EXPECT_EQ(S_OK, pFrame->Resize(320, 240, 1, 1));
    EXPECT_EQ(S_OK, pFrame->SetPixelFormat(HostPixelFormat::YUY2));
    // A packed YUY2 row of 320 pixels takes 640 bytes, so a row length of 1280 makes the copy step
    // by the stride and not by the picture's width.
    EXPECT_TRUE(CopiesTime(pFrame, HostPixelFormat::YUY2, 320, 240, 1280, 0, rtExpected));
    // Zero shows that this was the last reference, so neither the host nor the copy kept one.
    EXPECT_EQ(0u, pFrame->Release());
  }

  CReferenceTimeline m_timeline{60000};
  // Typed as the interface so that the tests call through the same virtual methods as the filter.
  // It must follow m_timeline, whose address it takes.
  ITimelineSource* const m_pSource = &m_timeline;
};

TEST_F(HostCallsTest, RosterCalls) {
  int nCount = 0;
  EXPECT_EQ(S_OK, m_pSource->GetStreamCount(&nCount));
  EXPECT_EQ(2, nCount);
  StreamInfo info = {};
  EXPECT_EQ(S_OK, m_pSource->GetStreamInfo(1, &info));
  EXPECT_EQ(StreamInfo::Video, info.nKind);
  EXPECT_EQ(640, info.video.nWidth);
  // An exact comparison is sound because the same literal was stored in SetUp and should come back
  // without arithmetic.
  EXPECT_EQ(29.97, info.video.dFramesPerSecond);
  int nMs = 0;
  EXPECT_EQ(S_OK, m_pSource->GetDuration(&nMs));
  EXPECT_EQ(60000, nMs);

  IStreamSelect* pSelect = Query<IStreamSelect>(m_pSource);
  ASSERT_NE(nullptr, pSelect);
  EXPECT_EQ(1, pSelect->IsStreamSelected(0));
  pSelect->Release();

  ITrackCollection* pTracks = Query<ITrackCollection>(m_pSource);
  ASSERT_NE(nullptr, pTracks);
  EXPECT_EQ(2, pTracks->GetCount());
  std::vector<int> excluded;
  for (int i = 0; i < 2; ++i) {
    ITrackItem* pItem = nullptr;
    EXPECT_EQ(S_OK, pTracks->GetItem(i, &pItem));
    ASSERT_NE(nullptr, pItem);
    // The flags are collected and compared as one vector after the loop, so a mismatch shows both
    // items together.
    excluded.push_back(pItem->IsExcluded());
    pItem->Release();
  }
  EXPECT_EQ((std::vector<int>{0, 1}), excluded);
  pTracks->Release();
}

TEST_F(HostCallsTest, AudioPinCalls) {
  StreamInfo info = {};
  ASSERT_EQ(S_OK, m_pSource->GetStreamInfo(0, &info));
  ISourceAudio* pAudio = nullptr;
  EXPECT_EQ(S_OK, m_pSource->GetAudio(0, &info.wfx, 1000, 200, &pAudio));
  ASSERT_NE(nullptr, pAudio);
  BYTE* pbData = pAudio->GetData();
  const int cbData = pAudio->GetDataSize();
  // 200 ms at 48000 Hz is 9600 frames of 4 bytes, two 16-bit channels.
  EXPECT_EQ(9600 * 4, cbData);
  LONGLONG llFirst = -1;
  // Decoded before Release, since pbData points into the chunk's own memory.
  EXPECT_EQ(S_OK, DecodeAudioPosition(info.wfx, pbData, cbData, &llFirst));
  EXPECT_EQ(48000, llFirst);
  EXPECT_EQ(0u, pAudio->Release());
}

TEST_F(HostCallsTest, PlaybackPinCalls) {
  ISourceFrame* pFrame = nullptr;
  EXPECT_EQ(S_OK, m_pSource->GetVideoFrame(1, 33, &pFrame, 640, 480));
  ASSERT_NE(nullptr, pFrame);
  ExpectLiveCopy(pFrame, 333667);  // 33 ms is nearest to frame 1 of 29.97 fps
}

TEST_F(HostCallsTest, PreviewPinCalls) {
  IFrameSourceEx* pFrameSource = Query<IFrameSourceEx>(m_pSource);
  ASSERT_NE(nullptr, pFrameSource);
  EXPECT_EQ(S_OK, pFrameSource->BeginPreview(1));
  EXPECT_EQ(1, m_timeline.OpenPreviews());
  ISourceFrame* pFrame = nullptr;
  // This call takes its position in 100 ns units, unlike GetVideoFrame, which takes milliseconds;
  // 333667 is frame 1 itself.
  EXPECT_EQ(S_OK, pFrameSource->GetFrameAtTime(1, 333667, &pFrame, 640, 480));
  ASSERT_NE(nullptr, pFrame);
  ExpectLiveCopy(pFrame, 333667);
  // Ends the preview opened on the same stream, after ExpectLiveCopy has released the frame; the
  // counter has to go from 1 back to 0.
  EXPECT_EQ(S_OK, pFrameSource->EndPreview(1));
  EXPECT_EQ(0, m_timeline.OpenPreviews());
  pFrameSource->Release();
}

TEST_F(HostCallsTest, ExportPinCalls) {
  IFrameSourceEx* pFrameSource = Query<IFrameSourceEx>(m_pSource);
  IFrameQueueSource* pQueue = Query<IFrameQueueSource>(m_pSource);
  ASSERT_NE(nullptr, pFrameSource);
  ASSERT_NE(nullptr, pQueue);
  EXPECT_EQ(S_OK, pFrameSource->BeginExport(0));
  EXPECT_EQ(1, m_timeline.OpenExports());

  // The export form of the copy: no resize, the format set and converted, YV12 over a buffer
  // the pin filled black first.
  auto exportCopy = [](ISourceFrame* pFrame, REFERENCE_TIME rtExpected) {
    EXPECT_EQ(S_OK, pFrame->SetPixelFormat(HostPixelFormat::YV12));
    // Convert follows SetPixelFormat, which has to name the target first. The live copy sets a
    // format too but never calls Convert.
    EXPECT_EQ(S_OK, pFrame->Convert());
    EXPECT_TRUE(CopiesTime(pFrame, HostPixelFormat::YV12, 640, 480, 640, 1, rtExpected));
    EXPECT_EQ(0u, pFrame->Release());
  };
  ISourceFrame* pFrame = nullptr;
  // 667334 is twice 333667, the start of frame 2, and the closing 4 and 3 repeat the aspect set in
  // SetUp.
  EXPECT_EQ(S_OK, pFrameSource->GetExportFrame(1, 667334, &pFrame, 640, 480, 4, 3));
  ASSERT_NE(nullptr, pFrame);
  exportCopy(pFrame, 667334);

  // The queue starts from frame 0 even though frame 2 was just fetched directly, so the two ways
  // of fetching keep separate positions. Both rounds pass the same arguments, which means the step
  // to 333667 comes from the queue itself.
  for (REFERENCE_TIME rtExpected : {REFERENCE_TIME{0}, REFERENCE_TIME{333667}}) {
    REFERENCE_TIME rtStart = -1, rtStop = -1;
    // exportCopy has released the previous frame. Without this reset, a call that left the pointer
    // alone would pass the null check with a stale address.
    pFrame = nullptr;
    EXPECT_EQ(S_OK, pQueue->GetQueuedFrame(1, -1, -1, &pFrame, 640, 480, &rtStart, &rtStop));
    ASSERT_NE(nullptr, pFrame);
    EXPECT_EQ(rtExpected, rtStart);
    // Each stop time equals the next frame's start, so the queued frames leave no gap.
    EXPECT_EQ(rtExpected + 333667, rtStop);
    exportCopy(pFrame, rtExpected);
  }
  EXPECT_EQ(S_OK, pFrameSource->EndExport());
  EXPECT_EQ(0, m_timeline.OpenExports());
  pQueue->Release();
  pFrameSource->Release();
}

TEST_F(HostCallsTest, ReservedSlotsAnswerNotImplemented) {
  ISourceFrame* pFrame = nullptr;
  ASSERT_EQ(S_OK, m_pSource->GetVideoFrame(1, 0, &pFrame, 64, 48));
  IFrameSourceEx* pFrameSource = Query<IFrameSourceEx>(m_pSource);
  IFrameQueueSource* pQueue = Query<IFrameQueueSource>(m_pSource);
  ITrackCollection* pTracks = Query<ITrackCollection>(m_pSource);
  ITrackItem* pItem = nullptr;
  ASSERT_EQ(S_OK, pTracks->GetItem(0, &pItem));
  // The calls are made before any result is checked, in the order listed. A failure message gives
  // the index from zero: "reserved call 3" is the first one on pFrame.
  const HRESULT results[] = {
      m_pSource->Reserved0(),    m_pSource->Reserved5(),    m_pSource->Reserved6(),
      pFrame->Reserved0(),       pFrame->Reserved4(),       pFrame->Reserved5(),
      pFrame->Reserved6(),       pFrame->Reserved7(),       pFrame->Reserved10(),
      pFrame->Reserved11(),      pFrame->Reserved12(),      pFrame->Reserved13(),
      pFrame->Reserved14(),      pFrame->Reserved16(),      pFrame->Reserved17(),
      pFrameSource->Reserved0(), pFrameSource->Reserved5(), pFrameSource->Reserved6(),
      pFrameSource->Reserved8(), pQueue->Reserved0(),       pQueue->Reserved3(),
      pQueue->Reserved4(),       pQueue->Reserved5(),       pTracks->Reserved0(),
      pTracks->Reserved4(),      pItem->Reserved0(),        pItem->Reserved3(),
      pItem->Reserved4(),        pItem->Reserved5(),        pItem->Reserved6(),
      pItem->Reserved7(),        pItem->Reserved8(),        pItem->Reserved9(),
      pItem->Reserved10(),       pItem->Reserved11(),       pItem->Reserved12(),
      pItem->Reserved13(),       pItem->Reserved14(),       pItem->Reserved15(),
      pItem->Reserved16(),
  };
  for (size_t i = 0; i < sizeof(results) / sizeof(results[0]); ++i) {
    EXPECT_EQ(E_NOTIMPL, results[i]) << "reserved call " << i;
  }
  // These releases are reached even when a reserved call answers wrongly, because EXPECT does not
  // end the test; TearDown's count then stays meaningful.
  pFrame->Release();
  pFrameSource->Release();
  pQueue->Release();
  pTracks->Release();
  pItem->Release();
}

}  // namespace
