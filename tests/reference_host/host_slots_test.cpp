// The reference host reached the way the filter reaches it: every method through its vtable
// slot, with the arguments the roster and the pins pass, and every object released through
// slot 1.

#include <gtest/gtest.h>

#include <vector>

#include "quenVantrel.h"
#include "tests/reference_host/frame_copy.h"
#include "tests/support/call_slot.h"
#include "tools/reference_host/audio_pattern.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

// Drives the reference timeline through raw vtable slot numbers, so a moved slot or a changed
// argument list fails here even where calls by C++ name would still pass. Each test works on the
// fixture's 60000 ms timeline and turns it into an interface pointer, because slot numbers count
// from that interface's own table. Further interfaces, frames, audio and track items come back as
// void pointers holding a reference. Those must be released before the test ends, since TearDown
// expects a balance of zero.
const int kSlotRelease = 1;
const int kSlotQueryInterface = 2;

ULONG ReleaseBySlot(void* p) { return CallSlot<ULONG>(p, kSlotRelease); }

// Drops the HRESULT and reports failure through the null that pv starts with, so callers test the
// pointer. A pointer that does come back owns a reference, to be given up with ReleaseBySlot.
void* QueryBySlot(void* p, const IID& iid) {
  void* pv = nullptr;
  CallSlot<HRESULT>(p, kSlotQueryInterface, &iid, &pv);
  return pv;
}

class HostSlotsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order of these additions fixes the stream indexes that the tests pass as literals: audio
    // is 0 and video is 1.
    ASSERT_EQ(S_OK, m_timeline.AddPositionCodeStream(48000, 2));
    ReferenceVideoFormat video;
    video.nWidth = 640;
    video.nHeight = 480;
    video.dFramesPerSecond = 29.97;
    video.nAspectX = 4;
    video.nAspectY = 3;
    ASSERT_EQ(S_OK, m_timeline.AddVideoStream(video));
    // One item is not excluded and the next one is, in that order; RosterCalls expects to read
    // them back as 0, 1.
    ASSERT_EQ(S_OK, m_timeline.AddTrackItem(false));
    ASSERT_EQ(S_OK, m_timeline.AddTrackItem(true));
    m_timeline.SetFaces(ReferenceFaces{true, true, true, true});
  }
  void TearDown() override { EXPECT_EQ(0, m_timeline.OutstandingReferences()); }

  // The live form of the sample copy for a frame fetched at 640x480: resize to the pin's size,
  // choose the sample's format, copy; then the frame's release.
  void ExpectLiveCopy(void* pFrame, REFERENCE_TIME rtExpected) {
    FrameInfo info = {};
    info.cbSize = 52;
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrame, 3, &info));
    EXPECT_EQ(640, info.nWidth);
    EXPECT_EQ(480, info.nHeight);
    EXPECT_EQ(HostPixelFormat::RGB32, info.nPixelFormat);
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrame, 8, 320, 240, 1, 1));
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrame, 9, static_cast<int>(HostPixelFormat::YUY2)));
    // A YUY2 row of 320 pixels takes 640 bytes, so the 1280 byte stride leaves half of each row as
    // padding. The cast from void* is valid only for a pointer that was obtained as an
    // ISourceFrame.
    EXPECT_TRUE(CopiesTime(static_cast<ISourceFrame*>(pFrame), HostPixelFormat::YUY2, 320, 240,
                           1280, 0, rtExpected));
    // A count of 0 proves the fetch gave exactly one reference and the copy kept none. The frame
    // is gone after this, so callers must not touch pFrame again.
    EXPECT_EQ(0u, ReleaseBySlot(pFrame));
  }

  CReferenceTimeline m_timeline{60000};
};

TEST_F(HostSlotsTest, RosterCalls) {
  // The cast to the interface comes before the conversion to void*, which keeps whatever address
  // it is given; slot 3 must be looked up in the ITimelineSource table.
  void* pSource = static_cast<ITimelineSource*>(&m_timeline);
  int nCount = 0;
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pSource, 3, &nCount));
  EXPECT_EQ(2, nCount);
  StreamInfo info = {};
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pSource, 4, 1, &info));
  EXPECT_EQ(StreamInfo::Video, info.nKind);
  EXPECT_EQ(640, info.video.nWidth);
  EXPECT_EQ(29.97, info.video.dFramesPerSecond);
  int nMs = 0;
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pSource, 7, &nMs));
  EXPECT_EQ(60000, nMs);

  void* pSelect = QueryBySlot(pSource, IID_IStreamSelect);
  ASSERT_NE(nullptr, pSelect);
  EXPECT_EQ(1, CallSlot<int>(pSelect, 3, 0));
  ReleaseBySlot(pSelect);

  void* pTracks = QueryBySlot(pSource, IID_ITrackCollection);
  ASSERT_NE(nullptr, pTracks);
  EXPECT_EQ(2, CallSlot<int>(pTracks, 3));
  std::vector<int> excluded;
  for (int i = 0; i < 2; ++i) {
    void* pItem = nullptr;
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(pTracks, 5, i, &pItem));
    ASSERT_NE(nullptr, pItem);
    excluded.push_back(CallSlot<int>(pItem, 17));
    // Each item holds its own reference, separate from the collection's, so it is released inside
    // the loop.
    ReleaseBySlot(pItem);
  }
  EXPECT_EQ((std::vector<int>{0, 1}), excluded);
  ReleaseBySlot(pTracks);
}

TEST_F(HostSlotsTest, AudioPinCalls) {
  void* pSource = static_cast<ITimelineSource*>(&m_timeline);
  StreamInfo info = {};
  ASSERT_EQ(S_OK, CallSlot<HRESULT>(pSource, 4, 0, &info));
  void* pAudio = nullptr;
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pSource, 8, 0, &info.wfx, 1000, 200, &pAudio));
  ASSERT_NE(nullptr, pAudio);
  BYTE* pbData = CallSlot<BYTE*>(pAudio, 3);
  const int cbData = CallSlot<int>(pAudio, 5);
  // 200 ms at 48000 Hz is 9600 sample frames, and 16-bit stereo takes 4 bytes for each: 38400
  // bytes.
  EXPECT_EQ(9600 * 4, cbData);
  LONGLONG llFirst = -1;
  EXPECT_EQ(S_OK, DecodeAudioPosition(info.wfx, pbData, cbData, &llFirst));
  // The chunk was asked for at 1000 ms, so its first coded position is 1000 x 48 = 48000.
  EXPECT_EQ(48000, llFirst);
  EXPECT_EQ(0u, ReleaseBySlot(pAudio));
}

TEST_F(HostSlotsTest, PlaybackPinCalls) {
  void* pSource = static_cast<ITimelineSource*>(&m_timeline);
  void* pFrame = nullptr;
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pSource, 9, 1, 33, &pFrame, 640, 480));
  ASSERT_NE(nullptr, pFrame);
  ExpectLiveCopy(pFrame, 333667);  // 33 ms is nearest to frame 1 of 29.97 fps
}

TEST_F(HostSlotsTest, PreviewPinCalls) {
  void* pFrameSource = QueryBySlot(static_cast<ITimelineSource*>(&m_timeline), IID_IFrameSourceEx);
  ASSERT_NE(nullptr, pFrameSource);
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrameSource, 3, 1));
  EXPECT_EQ(1, m_timeline.OpenPreviews());
  void* pFrame = nullptr;
  // The braces keep the time a 64-bit argument; a bare 333667 would be an int, which is not the
  // type this slot takes.
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrameSource, 7, 1, REFERENCE_TIME{333667}, &pFrame, 640, 480));
  ASSERT_NE(nullptr, pFrame);
  ExpectLiveCopy(pFrame, 333667);
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrameSource, 4, 1));
  EXPECT_EQ(0, m_timeline.OpenPreviews());
  ReleaseBySlot(pFrameSource);
}

TEST_F(HostSlotsTest, ExportPinCalls) {
  void* pSource = static_cast<ITimelineSource*>(&m_timeline);
  void* pFrameSource = QueryBySlot(pSource, IID_IFrameSourceEx);
  void* pQueue = QueryBySlot(pSource, IID_IFrameQueueSource);
  ASSERT_NE(nullptr, pFrameSource);
  ASSERT_NE(nullptr, pQueue);
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrameSource, 9, 0));
  EXPECT_EQ(1, m_timeline.OpenExports());

  // The export form of the copy: no resize, the format set and converted, YV12 over a buffer
  // the pin filled black first.
  auto exportCopy = [](void* pFrame, REFERENCE_TIME rtExpected) {
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrame, 9, static_cast<int>(HostPixelFormat::YV12)));
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrame, 18));
    // Here the stride equals the 640 luma bytes of a YV12 row, so there is no padding.
    EXPECT_TRUE(CopiesTime(static_cast<ISourceFrame*>(pFrame), HostPixelFormat::YV12, 640, 480,
                           640, 1, rtExpected));
    EXPECT_EQ(0u, ReleaseBySlot(pFrame));
  };
  void* pFrame = nullptr;
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrameSource, 11, 1, REFERENCE_TIME{667334}, &pFrame, 640,
                                    480, 4, 3));
  ASSERT_NE(nullptr, pFrame);
  exportCopy(pFrame, 667334);

  // The export fetch at 667334 above did not move the queue: its first frame still starts at 0 and
  // the second at 333667.
  for (REFERENCE_TIME rtExpected : {REFERENCE_TIME{0}, REFERENCE_TIME{333667}}) {
    REFERENCE_TIME rtStart = -1, rtStop = -1;
    pFrame = nullptr;
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(pQueue, 6, 1, -1, -1, &pFrame, 640, 480, &rtStart, &rtStop));
    ASSERT_NE(nullptr, pFrame);
    EXPECT_EQ(rtExpected, rtStart);
    EXPECT_EQ(rtExpected + 333667, rtStop);
    exportCopy(pFrame, rtExpected);
  }
  EXPECT_EQ(S_OK, CallSlot<HRESULT>(pFrameSource, 10));
  EXPECT_EQ(0, m_timeline.OpenExports());
  ReleaseBySlot(pQueue);
  ReleaseBySlot(pFrameSource);
}

TEST_F(HostSlotsTest, ReservedSlotsAnswerNotImplemented) {
  void* pSource = static_cast<ITimelineSource*>(&m_timeline);
  void* pFrame = nullptr;
  ASSERT_EQ(S_OK, CallSlot<HRESULT>(pSource, 9, 1, 0, &pFrame, 64, 48));
  void* pFrameSource = QueryBySlot(pSource, IID_IFrameSourceEx);
  void* pQueue = QueryBySlot(pSource, IID_IFrameQueueSource);
  void* pTracks = QueryBySlot(pSource, IID_ITrackCollection);
  void* pItem = nullptr;
  ASSERT_EQ(S_OK, CallSlot<HRESULT>(pTracks, 5, 0, &pItem));
  struct Reserved {
    void* pInterface;
    std::vector<int> slots;
  };
  // A track item answers only in slot 17 beyond the first three, so slot 0 and 3 to 16 are all
  // reserved.
  std::vector<int> itemSlots = {0};
  for (int n = 3; n <= 16; ++n) itemSlots.push_back(n);
  // Slots 1 and 2 are left out because they are release and query. The frame's list also skips 3,
  // 8, 9 and 18, which the tests above call, and 15.
  const Reserved kReserved[] = {
      {pSource, {0, 5, 6}},
      {pFrame, {0, 4, 5, 6, 7, 10, 11, 12, 13, 14, 16, 17}},
      {pFrameSource, {0, 5, 6, 8}},
      {pQueue, {0, 3, 4, 5}},
      {pTracks, {0, 4}},
      {pItem, itemSlots},
  };
  for (const Reserved& r : kReserved) {
    for (int nSlot : r.slots) {
      EXPECT_EQ(E_NOTIMPL, CallSlot<HRESULT>(r.pInterface, nSlot)) << "slot " << nSlot;
    }
  }
  // pSource is not in this list: it points at the fixture's own timeline and no reference was
  // taken for it.
  for (void* p : {pFrame, pFrameSource, pQueue, pTracks, pItem}) ReleaseBySlot(p);
}

}  // namespace
