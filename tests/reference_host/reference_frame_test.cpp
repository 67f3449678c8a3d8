// The reference host's frame object refuses what it cannot do and is unchanged afterwards.

#include <gtest/gtest.h>

#include <vector>

#include "quenVantrel.h"
#include "tests/reference_host/frame_copy.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

// Exercises one 320x240 frame, fetched at 1000 ms, with requests it should grant and requests it
// should refuse. SetUp builds the timeline and the frame, each test changes the frame and then
// reads it back through Info and CopiesTime, and TearDown checks that no reference is left. The
// expected time is 10000000, which is 1000 ms in units of 100 ns.
class ReferenceFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, m_timeline.AddVideoStream(ReferenceVideoFormat{320, 240}));
    ASSERT_EQ(S_OK, m_timeline.GetVideoFrame(0, 1000, &m_frame, 320, 240));
  }
  void TearDown() override {
    // The count is taken only after this release, since a frame still held counts as outstanding.
    m_frame.Reset();
    EXPECT_EQ(0, m_timeline.OutstandingReferences());
  }
  FrameInfo Info() {
    FrameInfo info = {};
    // The size must be filled in before the call, because GetFrameInfo refuses a record that
    // claims to be too short.
    info.cbSize = sizeof info;
    EXPECT_EQ(S_OK, m_frame->GetFrameInfo(&info));
    return info;
  }

  // Declared before m_frame, so it is destroyed after it.
  CReferenceTimeline m_timeline{60000};
  CHostRef<ISourceFrame> m_frame;
};

TEST_F(ReferenceFrameTest, InfoFollowsTheFormatChosenAndTheSize) {
  ASSERT_EQ(S_OK, m_frame->SetPixelFormat(HostPixelFormat::YV12));
  EXPECT_EQ(HostPixelFormat::YV12, Info().nPixelFormat);
  ASSERT_EQ(S_OK, m_frame->Resize(176, 144, 1, 1));
  const FrameInfo info = Info();
  EXPECT_EQ(176, info.nWidth);
  EXPECT_EQ(144, info.nHeight);
  EXPECT_EQ(HostPixelFormat::YV12, info.nPixelFormat);
  EXPECT_TRUE(CopiesTime(m_frame.Get(), HostPixelFormat::YV12, 176, 144, 176, 1, 10000000));
}

TEST_F(ReferenceFrameTest, RefusedRequestsChangeNothing) {
  ASSERT_EQ(S_OK, m_frame->SetPixelFormat(HostPixelFormat::YUY2));
  EXPECT_EQ(E_INVALIDARG, m_frame->SetPixelFormat(3));
  EXPECT_EQ(E_INVALIDARG, m_frame->SetPixelFormat(0));
  EXPECT_EQ(E_INVALIDARG, m_frame->Resize(321, 240, 1, 1));   // YUY2 pairs pixels
  EXPECT_EQ(E_INVALIDARG, m_frame->Resize(0, 240, 1, 1));
  EXPECT_EQ(E_INVALIDARG, m_frame->Resize(320, -240, 1, 1));
  EXPECT_EQ(E_INVALIDARG, m_frame->Resize(320, 16384, 1, 1));
  FrameInfo shortInfo = {};
  shortInfo.cbSize = 16;
  EXPECT_EQ(E_INVALIDARG, m_frame->GetFrameInfo(&shortInfo));
  // The refused call must leave the record untouched, so the zero from its initialiser is still
  // there.
  EXPECT_EQ(0, shortInfo.nWidth);
  EXPECT_EQ(E_POINTER, m_frame->GetFrameInfo(nullptr));

  const FrameInfo info = Info();
  EXPECT_EQ(320, info.nWidth);
  EXPECT_EQ(240, info.nHeight);
  EXPECT_EQ(HostPixelFormat::YUY2, info.nPixelFormat);
  // YUY2 takes two bytes a pixel, so a row is 320 x 2 = 640 bytes.
  EXPECT_TRUE(CopiesTime(m_frame.Get(), HostPixelFormat::YUY2, 320, 240, 640, 0, 10000000));
}

TEST_F(ReferenceFrameTest, OddSizesAreRefusedOnlyByTheFormatsThatPairPixels) {
  ASSERT_EQ(S_OK, m_frame->Resize(321, 241, 1, 1));
  EXPECT_EQ(E_INVALIDARG, m_frame->SetPixelFormat(HostPixelFormat::YV12));
  EXPECT_EQ(E_INVALIDARG, m_frame->SetPixelFormat(HostPixelFormat::YUY2));
  EXPECT_EQ(S_OK, m_frame->SetPixelFormat(HostPixelFormat::RGB24));
  // 321 x 3 = 963 bytes, rounded up to a multiple of four, gives rows of 964.
  EXPECT_TRUE(CopiesTime(m_frame.Get(), HostPixelFormat::RGB24, 321, 241, 964, 0, 10000000));
}

TEST_F(ReferenceFrameTest, ACopyWithShortRowsWritesNothing) {
  ASSERT_EQ(S_OK, m_frame->SetPixelFormat(HostPixelFormat::RGB24));
  // The 0xCD filling shows up a single written byte.
  std::vector<BYTE> buffer(320 * 3 * 240, 0xCD);
  EXPECT_EQ(E_INVALIDARG, m_frame->CopyTo(buffer.data(), 320 * 3 - 1, 1));
  EXPECT_EQ(E_INVALIDARG, m_frame->CopyTo(buffer.data(), -960, 1));
  EXPECT_EQ(std::vector<BYTE>(buffer.size(), 0xCD), buffer);
  EXPECT_EQ(E_POINTER, m_frame->CopyTo(nullptr, 960, 1));
}

}  // namespace
