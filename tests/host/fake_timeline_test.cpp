// The fake host's own logic, where the filter's tests lean on it: the audio bytes tile the
// stream, frames land where CopyTo was told and nowhere else, the gate holds and lets go, and
// the release bookkeeping catches what it exists to catch.

#include "tests/support/fake_timeline.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vt_test {
namespace {

// Gives a test its own fake host and a shortcut for fetching audio. The tests script that host
// first (streams, duration, faces, failures), then fetch through the same interfaces a filter
// would use, and finally compare bytes, log entries and reference counts. Tables that need a clean
// host per row build a local CFakeTimeline instead, because streams and scripts pile up on the
// shared one.
class FakeTimelineTest : public ::testing::Test {
 protected:
  // 200 ms of audio the way the audio pin asks: from its own copy of the format.
  HRESULT FetchAudio(int nStream, WAVEFORMATEX wfx, int nPositionMs, ISourceAudio** ppChunk) {
    // wfx is a by-value parameter, so the host gets a writable pointer to a copy and the caller's
    // const format stays out of its reach.
    return m_timeline.GetAudio(nStream, &wfx, nPositionMs, 200, ppChunk);
  }

  CFakeTimeline m_timeline;
};

// ---------------------------------------------------------------------------------------------
// Audio

TEST_F(FakeTimelineTest, AudioChunksTileTheStreamUpToItsEnd) {
  // A row is one PCM format plus a duration. The first divides evenly into 200 ms chunks; the
  // others end in a shorter chunk.
  struct Case {
    DWORD nRate;
    WORD nChannels;
    WORD nBits;
    int nDurationMs;
  } cases[] = {
      {48000, 2, 16, 1000},
      {44100, 2, 16, 1010},  // 10 ms at the end
      {22050, 1, 8, 333},
      {11025, 1, 16, 450},   // 220.5 bytes per 10 ms: offsets round down to whole blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nRate);
    // A fresh host per row keeps the previous row's stream and duration out of this one.
    CFakeTimeline timeline;
    const WAVEFORMATEX wfx = MakePcmFormat(c.nRate, c.nChannels, c.nBits);
    const int nStream = timeline.AddStream(MakeAudioStream(wfx));
    timeline.SetDurationMs(c.nDurationMs);

    std::vector<BYTE> stream;
    int nPosition = 0;
    // Walks the stream the way a worker would, in 200 ms steps until the host reports the end.
    // With 1010 ms the fetches at 0 to 800 are full, the one at 1000 yields the last 10 ms, and
    // the one at 1200 ends the loop.
    for (;;) {
      WAVEFORMATEX asked = wfx;
      CHostRef<ISourceAudio> chunk;
      const HRESULT hr = timeline.GetAudio(nStream, &asked, nPosition, 200, &chunk);
      if (hr == VT_E_END_OF_SOURCE) break;
      ASSERT_EQ(S_OK, hr);
      const int cb = chunk->GetDataSize();
      EXPECT_EQ(0, cb % wfx.nBlockAlign);
      // Checked before the chunk is appended: the bytes collected so far must equal the byte
      // offset of the position being fetched, so chunks neither overlap nor leave a gap.
      EXPECT_EQ(static_cast<LONGLONG>(stream.size()), AudioByteOffset(wfx, nPosition));
      stream.insert(stream.end(), chunk->GetData(), chunk->GetData() + cb);
      // Steps by the requested length, not by what arrived, so a short last chunk still moves the
      // position to or past the end.
      nPosition += 200;
    }
    // The duration rounded up to a multiple of 200: 1010 gives 1209 / 200 * 200 = 1200, and 333
    // gives 400.
    EXPECT_EQ((c.nDurationMs + 199) / 200 * 200, nPosition);
    // The total is rounded only once. At 11025 Hz mono 16-bit, 450 ms is 9922.5 bytes, which
    // rounds down to 9922.
    EXPECT_EQ(AudioByteOffset(wfx, c.nDurationMs), static_cast<LONGLONG>(stream.size()));
    EXPECT_TRUE(VerifyAudioPattern(nStream, 0, stream.data(), stream.size()));
    // Each chunk's CHostRef lived inside the loop body, so no reference should be outstanding by
    // now.
    EXPECT_TRUE(timeline.VerifyReleases());
  }
}

TEST_F(FakeTimelineTest, AudioPatternTellsStreamsAndOffsetsApart) {
  std::vector<BYTE> bytes(4096);
  FillAudioPattern(0, 1000, bytes.data(), bytes.size());
  EXPECT_TRUE(VerifyAudioPattern(0, 1000, bytes.data(), bytes.size()));
  EXPECT_FALSE(VerifyAudioPattern(1, 1000, bytes.data(), bytes.size()));  // another stream
  EXPECT_FALSE(VerifyAudioPattern(0, 1004, bytes.data(), bytes.size()));  // one block later
  // An offset one byte off, inside a block, must be noticed as well as a shift by a whole block.
  EXPECT_FALSE(VerifyAudioPattern(0, 1001, bytes.data(), bytes.size()));
  // Flips a single bit in the last byte, which a verifier that stopped early or sampled the buffer
  // would miss.
  bytes[4095] ^= 1;
  EXPECT_FALSE(VerifyAudioPattern(0, 1000, bytes.data(), bytes.size()));
}

TEST_F(FakeTimelineTest, ScriptedAudioOutcomesComeInOrderThenNormalChunks) {
  const WAVEFORMATEX wfx = MakePcmFormat(48000, 2, 16);
  const int nStream = m_timeline.AddStream(MakeAudioStream(wfx));
  // The scripts form one queue per fetch kind. The count of 2 makes this failure answer two
  // fetches before the next entry gets its turn.
  m_timeline.ScriptFetches(FetchKind::Audio, FetchOutcome::Fail(E_OUTOFMEMORY), 2);
  m_timeline.ScriptFetches(FetchKind::Audio, FetchOutcome::NullObject());
  m_timeline.ScriptFetches(FetchKind::Audio, FetchOutcome::Bytes(3));
  m_timeline.ScriptFetches(FetchKind::Audio, FetchOutcome::Bytes(10 * 192000));  // ten seconds
  // Video scripts do not touch audio fetches.
  m_timeline.ScriptFetches(FetchKind::Video, FetchOutcome::Fail(E_FAIL));

  // Rows follow the queue above, and the last one is the ordinary chunk after the script runs out:
  // 200 ms at 192000 bytes per second is 38400.
  struct Expect {
    HRESULT hr;
    bool bChunk;
    int cb;
  } expected[] = {
      {E_OUTOFMEMORY, false, 0}, {E_OUTOFMEMORY, false, 0}, {S_OK, false, 0},
      {S_OK, true, 3},           {S_OK, true, 1920000},     {S_OK, true, 38400},
  };
  for (const Expect& e : expected) {
    CHostRef<ISourceAudio> chunk;
    EXPECT_EQ(e.hr, FetchAudio(nStream, wfx, 1000, &chunk));
    // The result alone does not tell whether a chunk came back: the third fetch answers S_OK with
    // no object.
    ASSERT_EQ(e.bChunk, static_cast<bool>(chunk));
    if (chunk) {
      // Fatal on mismatch, because the check below reads e.cb bytes from the chunk and must not
      // run past a shorter one.
      ASSERT_EQ(e.cb, chunk->GetDataSize());
      // A scripted size changes only the length. The content still starts at the offset of 1000
      // ms, byte 192000, for the 3-byte chunk as well as for the ten-second one.
      EXPECT_TRUE(VerifyAudioPattern(nStream, AudioByteOffset(wfx, 1000), chunk->GetData(), e.cb));
    }
  }
  EXPECT_TRUE(m_timeline.VerifyReleases());
}

TEST_F(FakeTimelineTest, AudioFetchesWithWrongArgumentsHandOutNothing) {
  const WAVEFORMATEX wfx = MakePcmFormat(48000, 2, 16);
  const int nAudio = m_timeline.AddStream(MakeAudioStream(wfx));
  const int nVideo = m_timeline.AddStream(MakeVideoStream(64, 48, 25));
  // A copy of the valid format that differs only in its byte rate, so the refusal can be put down
  // to that field.
  WAVEFORMATEX noRate = wfx;
  noRate.nAvgBytesPerSec = 0;
  // The first row is wrong twice, a null format on a video stream, and E_POINTER shows that the
  // null check comes first. Index 7 names no stream, since only 0 and 1 were added. The last row
  // has valid arguments but asks at 10000 ms, where the default duration is already over.
  struct Case {
    int nStream;
    WAVEFORMATEX* pFormat;
    int nPositionMs;
    int nDurationMs;
    HRESULT hr;
  } cases[] = {
      {nVideo, nullptr, 0, 200, E_POINTER},
      {nVideo, const_cast<WAVEFORMATEX*>(&wfx), 0, 200, E_INVALIDARG},
      {7, const_cast<WAVEFORMATEX*>(&wfx), 0, 200, E_INVALIDARG},
      {nAudio, &noRate, 0, 200, E_INVALIDARG},
      {nAudio, const_cast<WAVEFORMATEX*>(&wfx), -1, 200, E_INVALIDARG},
      {nAudio, const_cast<WAVEFORMATEX*>(&wfx), 0, 0, E_INVALIDARG},
      {nAudio, const_cast<WAVEFORMATEX*>(&wfx), 10000, 200, VT_E_END_OF_SOURCE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nPositionMs);
    // A raw pointer rather than a CHostRef, so an object handed out by mistake would show here and
    // also stay outstanding for the check at the end.
    ISourceAudio* pChunk = nullptr;
    EXPECT_EQ(c.hr,
              m_timeline.GetAudio(c.nStream, c.pFormat, c.nPositionMs, c.nDurationMs, &pChunk));
    EXPECT_EQ(nullptr, pChunk);
  }
  EXPECT_TRUE(m_timeline.VerifyReleases());
}

// ---------------------------------------------------------------------------------------------
// Video

struct CopyCase {
  // A HostPixelFormat code, set as the host's native format so that the fetched frame arrives in
  // it.
  int nPixelFormat;
  // Third argument of CopyTo. It selects the row order for the RGB formats and has no effect on
  // YV12 and YUY2.
  int nFlag;
};

std::string CopyCaseName(const ::testing::TestParamInfo<CopyCase>& info) {
  // Indexed by pixel format code; 0 and 3 are blank because no format has those codes. The flag
  // suffix keeps names unique, as GoogleTest requires: RGB24 appears as RGB24_flag0 and
  // RGB24_flag1.
  static const char* const kNames[] = {"", "RGB24", "RGB32", "", "YV12", "YUY2"};
  return std::string(kNames[info.param.nPixelFormat]) + "_flag" + std::to_string(info.param.nFlag);
}

class FakeFrameCopyTest : public ::testing::TestWithParam<CopyCase> {};

// Each format at a stride wider than the row: the verifier accepts exactly what CopyTo wrote,
// rejects the same bytes read as another frame, format or row order, and CopyTo leaves the
// padding and everything past its span alone.
TEST_P(FakeFrameCopyTest, WritesItsPatternInsideItsSpanOnly) {
  const CopyCase c = GetParam();
  CFakeTimeline timeline;
  const int nStream = timeline.AddStream(MakeVideoStream(30, 10, 25));
  // Must come before the fetch, as the frame is expected to be in this format without a
  // SetPixelFormat call.
  timeline.SetNativePixelFormat(c.nPixelFormat);
  CHostRef<ISourceFrame> frame;
  ASSERT_EQ(S_OK, timeline.GetVideoFrame(nStream, 40, &frame, 30, 10));

  // For RGB32 this is 128 bytes for a 120-byte row, so a copy that ignored the stride would put
  // its second row in the wrong place.
  const int cbStride = HostFrameRowBytes(c.nPixelFormat, 32);  // two pixels of padding per row
  HostFrameLayout layout;
  ASSERT_EQ(S_OK, GetHostFrameLayout(c.nPixelFormat, 30, 10, cbStride, &layout));
  // The 64 extra bytes catch writes past the span, and the 0xEE fill marks bytes nobody touched.
  std::vector<BYTE> buffer(layout.cbSpan + 64, 0xEE);
  ASSERT_EQ(S_OK, frame->CopyTo(buffer.data(), cbStride, c.nFlag));

  // The tag is the fetch position in 100 ns units: 40 ms is 400000.
  const FrameId id = {nStream, 400000, c.nPixelFormat, 30, 10};
  EXPECT_TRUE(VerifyFramePattern(id, buffer.data(), buffer.size(), cbStride, c.nFlag));
  FrameId other = id;
  other.rtTag = 400001;
  EXPECT_FALSE(VerifyFramePattern(other, buffer.data(), buffer.size(), cbStride, c.nFlag));
  other = id;
  // Picks a format that differs from the case's own. The stride passed below is a row of that
  // claimed format, so it at least fits what the verifier is asked to read.
  other.nPixelFormat = c.nPixelFormat == HostPixelFormat::RGB32 ? HostPixelFormat::YUY2
                                                               : HostPixelFormat::RGB32;
  EXPECT_FALSE(VerifyFramePattern(other, buffer.data(), buffer.size(),
                                  HostFrameRowBytes(other.nPixelFormat, 30), c.nFlag));
  const bool bRgb =
      c.nPixelFormat == HostPixelFormat::RGB24 || c.nPixelFormat == HostPixelFormat::RGB32;
  // Verifies with the opposite flag. An RGB frame must then fail, its rows being read in reverse
  // order, while YV12 and YUY2 must still pass.
  EXPECT_EQ(!bRgb, VerifyFramePattern(id, buffer.data(), buffer.size(), cbStride, !c.nFlag))
      << "only the RGB formats follow the flag";

  // Bytes CopyTo does not write: the padding of each row and everything past the span.
  std::vector<bool> written(buffer.size(), false);
  // Marks the bytes that belong to rows, plane by plane. With RGB32 and a plane offset of 0, row 1
  // covers bytes 128 to 247, and 248 to 255 stay unmarked as padding.
  for (int p = 0; p < layout.cPlanes; ++p) {
    const HostFramePlane& plane = layout.aPlanes[p];
    for (int r = 0; r < plane.nRows; ++r) {
      for (int b = 0; b < plane.cbRowBytes; ++b) {
        written[plane.cbOffset + static_cast<size_t>(r) * plane.cbStride + b] = true;
      }
    }
  }
  for (size_t i = 0; i < buffer.size(); ++i) {
    if (!written[i]) {
      // Fatal, so a stray write reports its first byte rather than one failure for every byte
      // after it.
      ASSERT_EQ(0xEE, buffer[i]) << "byte " << i << " outside the rows";
    }
  }

  const std::vector<HostCall> copies = timeline.Log().Calls(CallTo(HostMethod::CopyTo));
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ(cbStride, copies[0].cbStride);
  EXPECT_EQ(c.nFlag, copies[0].nFlag);
  // The log reports the span of the layout, which includes padding between rows, not a count of
  // the bytes changed.
  EXPECT_EQ(layout.cbSpan, copies[0].cbWritten);
  EXPECT_EQ(buffer.data(), copies[0].pvDest);
}

// The RGB formats run with both flags. YV12 and YUY2 need one each, since the test body already
// compares both flag values for them.
INSTANTIATE_TEST_SUITE_P(EveryFormatAndFlag, FakeFrameCopyTest,
                         ::testing::Values(CopyCase{HostPixelFormat::YV12, 1},
                                           CopyCase{HostPixelFormat::YUY2, 0},
                                           CopyCase{HostPixelFormat::RGB24, 0},
                                           CopyCase{HostPixelFormat::RGB24, 1},
                                           CopyCase{HostPixelFormat::RGB32, 0},
                                           CopyCase{HostPixelFormat::RGB32, 1}),
                         CopyCaseName);

TEST_F(FakeTimelineTest, FramesFollowResizeAndPixelFormat) {
  const int nStream = m_timeline.AddStream(MakeVideoStream(64, 48, 25));
  // The native size wins over the size asked for in the fetch: the frame stays 320 x 240 until
  // Resize is called.
  m_timeline.SetNativeFrameSize(320, 240);
  CHostRef<ISourceFrame> frame;
  ASSERT_EQ(S_OK, m_timeline.GetVideoFrame(nStream, 80, &frame, 64, 48));

  FrameInfo info = {};
  // GetFrameInfo insists on the caller's structure size; the end of this test shows a zero size
  // being refused.
  info.cbSize = sizeof(FrameInfo);
  ASSERT_EQ(S_OK, frame->GetFrameInfo(&info));
  EXPECT_EQ(320, info.nWidth);
  EXPECT_EQ(240, info.nHeight);
  EXPECT_EQ(HostPixelFormat::RGB32, info.nPixelFormat);

  // A stride that fits 64 pixels but not the frame's 320: refused, nothing written.
  std::vector<BYTE> buffer(64 * 48 * 2, 0xEE);
  // A 320-pixel RGB32 row needs 1280 bytes and the stride offers 256.
  EXPECT_EQ(E_INVALIDARG, frame->CopyTo(buffer.data(), 64 * 4, 0));
  EXPECT_EQ(std::vector<BYTE>(buffer.size(), 0xEE), buffer);

  ASSERT_EQ(S_OK, frame->Resize(64, 48, 1, 1));
  ASSERT_EQ(S_OK, frame->SetPixelFormat(HostPixelFormat::YUY2));
  // Neither refused call may disturb the frame: the copy that follows still has to come out as 64
  // x 48 YUY2.
  EXPECT_EQ(E_INVALIDARG, frame->SetPixelFormat(3));
  EXPECT_EQ(E_INVALIDARG, frame->Resize(0, 48, 1, 1));
  ASSERT_EQ(S_OK, frame->CopyTo(buffer.data(), 64 * 2, 0));
  // The tag stays at 800000, the 80 ms position, through both the resize and the conversion.
  EXPECT_TRUE(VerifyFramePattern({nStream, 800000, HostPixelFormat::YUY2, 64, 48}, buffer.data(),
                                 buffer.size(), 64 * 2, 0));

  FrameInfo unsized = {};
  EXPECT_EQ(E_INVALIDARG, frame->GetFrameInfo(&unsized));
}

TEST_F(FakeTimelineTest, ScriptedCopyFailuresWriteNothingThenCopiesResume) {
  const int nStream = m_timeline.AddStream(MakeVideoStream(64, 48, 25));
  CHostRef<ISourceFrame> frame;
  ASSERT_EQ(S_OK, m_timeline.GetVideoFrame(nStream, 0, &frame, 64, 48));
  m_timeline.FailCopies(E_OUTOFMEMORY, 2);
  std::vector<BYTE> buffer(64 * 48 * 4, 0xEE);
  // Compares the whole buffer after each failure, so even a partial write would show. The same
  // frame object then copies normally, which means a failed copy does not use it up.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(E_OUTOFMEMORY, frame->CopyTo(buffer.data(), 64 * 4, 0));
    EXPECT_EQ(std::vector<BYTE>(buffer.size(), 0xEE), buffer);
  }
  ASSERT_EQ(S_OK, frame->CopyTo(buffer.data(), 64 * 4, 0));
  EXPECT_TRUE(VerifyFramePattern({nStream, 0, HostPixelFormat::RGB32, 64, 48}, buffer.data(),
                                 buffer.size(), 64 * 4, 0));
}

TEST_F(FakeTimelineTest, FrameFetchesTagByTheirTimeAndEndAtTheDuration) {
  const int nStream = m_timeline.AddStream(MakeVideoStream(16, 16, 29.97));
  m_timeline.SetDurationMs(1000);
  // The extended face has to be switched on before the query below, which would otherwise find no
  // such interface.
  m_timeline.SetFace(HostFace::FrameSourceEx, FaceAnswer::Present);
  CHostRef<IFrameSourceEx> ex;
  ASSERT_EQ(S_OK, HostQueryInterface(&m_timeline, ex));

  CHostRef<ISourceFrame> frame;
  // 333667 is the start of frame 1 at 29.97 frames per second, in 100 ns units; the millisecond
  // call further down could not express it.
  EXPECT_EQ(S_OK, ex->GetFrameAtTime(nStream, 333667, &frame, 16, 16));
  EXPECT_EQ(S_OK, ex->GetExportFrame(nStream, 9999999, &frame, 16, 16, 4, 3));
  // The duration itself is already outside: 9999999 is the last time served and 10000000 the first
  // refused. The same limit is 1000 in the millisecond call.
  EXPECT_EQ(VT_E_END_OF_SOURCE, ex->GetExportFrame(nStream, 10000000, &frame, 16, 16, 4, 3));
  EXPECT_EQ(VT_E_END_OF_SOURCE, m_timeline.GetVideoFrame(nStream, 1000, &frame, 16, 16));
  EXPECT_EQ(E_INVALIDARG, m_timeline.GetVideoFrame(nStream, 0, &frame, 0, 0));
  // Taking the address of a CHostRef drops what it held, and none of the three failing fetches put
  // anything back.
  EXPECT_FALSE(frame);

  // Leaves out the refused fetches, so index 0 is the GetFrameAtTime call and index 1 the
  // successful GetExportFrame.
  const std::vector<HostCall> calls = m_timeline.Log().Calls([](const HostCall& call) {
    return IsFetch(call.method) && call.hr == S_OK;
  });
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(333667, calls[0].llTime);
  EXPECT_EQ(4, calls[1].nAspectX);
  EXPECT_EQ(3, calls[1].nAspectY);
  // ex still holds a reference to the host's face, and it would be reported as a leak if it were
  // kept until after the check.
  ex.Reset();
  EXPECT_TRUE(m_timeline.VerifyReleases());
}

TEST_F(FakeTimelineTest, QueueHandsOutConsecutiveFramesWithTheirTimes) {
  const int nStream = m_timeline.AddStream(MakeVideoStream(16, 16, 25));
  m_timeline.SetDurationMs(120);  // frames at 0, 40 and 80 ms
  m_timeline.SetFace(HostFace::FrameQueueSource, FaceAnswer::Present);
  CHostRef<IFrameQueueSource> queue;
  ASSERT_EQ(S_OK, HostQueryInterface(&m_timeline, queue));
  EXPECT_EQ(400000, m_timeline.FrameLength(nStream));

  std::vector<REFERENCE_TIME> starts;
  for (;;) {
    CHostRef<ISourceFrame> frame;
    // -7 is no valid frame time, so a call that succeeds without filling in the times cannot go
    // unnoticed.
    REFERENCE_TIME rtStart = -7, rtStop = -7;
    // No time is passed in: the host keeps a position per stream and moves on one frame with each
    // call.
    const HRESULT hr = queue->GetQueuedFrame(nStream, -1, -1, &frame, 16, 16, &rtStart, &rtStop);
    if (hr == VT_E_END_OF_SOURCE) break;
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(rtStart + 400000, rtStop);
    starts.push_back(rtStart);
  }
  EXPECT_EQ((std::vector<REFERENCE_TIME>{0, 400000, 800000}), starts);

  // The position counts frames, not time, so 1 means the frame at 400000. Setting it also revives
  // a queue that had run to its end.
  m_timeline.SetQueuePosition(nStream, 1);
  CHostRef<ISourceFrame> frame;
  REFERENCE_TIME rtStart = 0, rtStop = 0;
  EXPECT_EQ(S_OK, queue->GetQueuedFrame(nStream, -1, -1, &frame, 16, 16, &rtStart, &rtStop));
  EXPECT_EQ(400000, rtStart);
}

// ---------------------------------------------------------------------------------------------
// Faces, items, release tracking

TEST_F(FakeTimelineTest, FacesAnswerAsScripted) {
  struct Case {
    FaceAnswer answer;
    HRESULT hrHost;
    bool bObject;
  } cases[] = {
      {FaceAnswer::Absent, E_NOINTERFACE, false},
      {FaceAnswer::Present, S_OK, true},
      {FaceAnswer::SuccessWithoutObject, S_OK, false},
  };
  for (const Case& c : cases) {
    CFakeTimeline timeline;
    timeline.SetFace(HostFace::StreamSelect, c.answer);
    // A non-null start value also shows whether the host clears the pointer: in the rows without
    // an object pv has to come back null.
    void* pv = reinterpret_cast<void*>(1);  // not preset: recorded
    EXPECT_EQ(c.hrHost, timeline.QueryInterface(IID_IStreamSelect, &pv));
    EXPECT_EQ(c.bObject, pv != nullptr);
    EXPECT_FALSE(timeline.Log().Calls()[0].bOutPreset);
    // An answer carries one counted reference only if it carries an object, whatever the result
    // code says.
    EXPECT_EQ(c.bObject ? 1 : 0, timeline.OutstandingReferences());
    if (pv != nullptr) static_cast<IStreamSelect*>(pv)->Release();
    EXPECT_TRUE(timeline.VerifyReleases());
  }
}

TEST_F(FakeTimelineTest, TrackItemsAndSelectionAnswerFromTheScript) {
  m_timeline.AddStream(MakeVideoStream(16, 16, 25));
  m_timeline.AddStream(MakeVideoStream(16, 16, 25), false);
  m_timeline.SetFace(HostFace::StreamSelect, FaceAnswer::Present);
  m_timeline.SetFace(HostFace::TrackCollection, FaceAnswer::Present);
  // The argument is the value the item later returns from IsExcluded.
  m_timeline.AddTrackItem(0);
  m_timeline.AddTrackItem(1);
  m_timeline.AddTrackItem(0);
  m_timeline.FailTrackItem(2, E_FAIL);

  CHostRef<IStreamSelect> select;
  ASSERT_EQ(S_OK, HostQueryInterface(&m_timeline, select));
  EXPECT_EQ(1, select->IsStreamSelected(0));
  EXPECT_EQ(0, select->IsStreamSelected(1));
  // Stream 2 does not exist, and the answer is a plain 0, as for a stream that is not selected.
  EXPECT_EQ(0, select->IsStreamSelected(2));

  CHostRef<ITrackCollection> tracks;
  ASSERT_EQ(S_OK, HostQueryInterface(&m_timeline, tracks));
  // The item scripted to fail still counts, so a caller must expect GetItem to fail below
  // GetCount.
  ASSERT_EQ(3, tracks->GetCount());
  const int excluded[] = {0, 1};
  for (int i = 0; i < 2; ++i) {
    CHostRef<ITrackItem> item;
    ASSERT_EQ(S_OK, tracks->GetItem(i, &item));
    EXPECT_EQ(excluded[i], item->IsExcluded());
  }
  CHostRef<ITrackItem> item;
  EXPECT_EQ(E_FAIL, tracks->GetItem(2, &item));
  // One past the end gives a different code from the scripted failure, which keeps the two cases
  // apart.
  EXPECT_EQ(E_INVALIDARG, tracks->GetItem(3, &item));
  EXPECT_FALSE(item);
  select.Reset();
  tracks.Reset();
  EXPECT_TRUE(m_timeline.VerifyReleases());
}

TEST_F(FakeTimelineTest, ReleaseMistakesAreRecordedNotFatal) {
  const int nStream = m_timeline.AddStream(MakeVideoStream(16, 16, 25));
  // Raw pointers, since a CHostRef would release exactly once and make these mistakes impossible.
  ISourceFrame* pFrame = nullptr;
  ASSERT_EQ(S_OK, m_timeline.GetVideoFrame(nStream, 0, &pFrame, 16, 16));
  ISourceFrame* pLeaked = nullptr;
  ASSERT_EQ(S_OK, m_timeline.GetVideoFrame(nStream, 40, &pLeaked, 16, 16));
  EXPECT_EQ(2, m_timeline.OutstandingReferences());

  EXPECT_EQ(0u, pFrame->Release());
  // The fake keeps the object callable after its last release, so the extra call returns 0 and is
  // recorded instead of crashing the test.
  EXPECT_EQ(0u, pFrame->Release());                    // one too many
  BYTE abBuffer[16 * 16 * 4];
  EXPECT_EQ(E_UNEXPECTED, pFrame->CopyTo(abBuffer, 64, 0));  // after the last release
  m_timeline.Release();                                // the filter holds no reference on it
  EXPECT_EQ(E_NOTIMPL, pLeaked->Reserved0());         // slot 0 is never called

  const ::testing::AssertionResult result = m_timeline.VerifyReleases();
  EXPECT_FALSE(result);
  // Four entries for the four misuses: the second Release, the late CopyTo, the Release on the
  // host and the reserved slot. The leak is looked for in the message instead.
  EXPECT_EQ(4u, m_timeline.Errors().size()) << result.message();
  EXPECT_NE(std::string::npos,
            std::string(result.message()).find("leak: frame of stream 0 at 400000"))
      << result.message();

  pLeaked->Release();
  // The extra release must not have lowered the total below zero or hidden the leaked frame: two
  // references obtained, none left.
  EXPECT_EQ(0, m_timeline.OutstandingReferences());
}

// ---------------------------------------------------------------------------------------------
// The gate and the log

void FetchAudioOnce(CFakeTimeline* pTimeline, int nStream, int nPositionMs) {
  // Any format will do as long as it matches the stream the callers add. The chunk is dropped on
  // return, so a finished thread leaves no reference behind.
  WAVEFORMATEX wfx = MakePcmFormat(8000, 1, 8);
  CHostRef<ISourceAudio> chunk;
  pTimeline->GetAudio(nStream, &wfx, nPositionMs, 200, &chunk);
}

TEST_F(FakeTimelineTest, GateHoldsFetchesUntilAllowedOrOpened) {
  const int nAudio = m_timeline.AddStream(MakeAudioStream(MakePcmFormat(8000, 1, 8)));
  const int nOther = m_timeline.AddStream(MakeAudioStream(MakePcmFormat(8000, 1, 8)));
  m_timeline.Gate().Hold(nAudio);

  // Another stream's fetch passes a gate held for one stream.
  FetchAudioOnce(&m_timeline, nOther, 0);
  EXPECT_EQ(1, m_timeline.Log().Count(CallTo(HostMethod::GetAudio, nOther)));

  std::thread first(FetchAudioOnce, &m_timeline, nAudio, 0);
  std::thread second(FetchAudioOnce, &m_timeline, nAudio, 200);
  // Waits until both threads are inside the gate; before that the counts below would depend on
  // scheduling.
  ASSERT_TRUE(m_timeline.Gate().WaitUntilHeld(2));
  // Entered counts arrivals, including the fetch for the other stream that went straight through,
  // hence 3.
  EXPECT_EQ(3, m_timeline.Gate().Entered());
  // A fetch reaches the log only after passing the gate, so held calls are not there yet.
  EXPECT_EQ(0, m_timeline.Log().Count(CallTo(HostMethod::GetAudio, nAudio)));

  m_timeline.Gate().Allow(1);
  // Which of the two threads gets the single permit is left open; the checks only count.
  ASSERT_TRUE(m_timeline.Log().WaitFor(CallTo(HostMethod::GetAudio, nAudio)));
  EXPECT_EQ(1, m_timeline.Gate().Held());

  // Has to come before the joins: the thread still held would otherwise not return and join would
  // wait forever.
  m_timeline.Gate().Open();
  first.join();
  second.join();
  EXPECT_EQ(2, m_timeline.Log().Count(CallTo(HostMethod::GetAudio, nAudio)));
  EXPECT_EQ(0, m_timeline.Gate().Held());
  EXPECT_TRUE(m_timeline.VerifyReleases());
}

void FetchAtPriority(CFakeTimeline* pTimeline, int nStream, int nPriority, DWORD* pdwThreadId) {
  *pdwThreadId = GetCurrentThreadId();
  // Set before the fetch, because the log notes the priority at the time of the call.
  SetThreadPriority(GetCurrentThread(), nPriority);
  FetchAudioOnce(pTimeline, nStream, 0);
}

TEST_F(FakeTimelineTest, LogRecordsTheCallingThreadAndItsPriority) {
  const int nStream = m_timeline.AddStream(MakeAudioStream(MakePcmFormat(8000, 1, 8)));
  DWORD dwThreadId = 0;
  std::thread worker(FetchAtPriority, &m_timeline, nStream, THREAD_PRIORITY_BELOW_NORMAL,
                     &dwThreadId);
  ASSERT_TRUE(m_timeline.Log().WaitFor(CallTo(HostMethod::GetAudio)));
  // The join makes the worker's write to dwThreadId safe to read below.
  worker.join();
  const std::vector<HostCall> calls = m_timeline.Log().Calls(CallTo(HostMethod::GetAudio));
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(dwThreadId, calls[0].dwThreadId);
  EXPECT_NE(GetCurrentThreadId(), calls[0].dwThreadId);
  EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, calls[0].nThreadPriority);
  EXPECT_EQ(200, calls[0].nDurationMs);
  // The log keeps its own copy of the format, since the worker's local one is gone by now.
  EXPECT_EQ(8000u, calls[0].wfx.nAvgBytesPerSec);
  // True because the address of an empty CHostRef points to a null pointer, unlike the preset
  // value in the faces test.
  EXPECT_TRUE(calls[0].bOutPreset);
}

}  // namespace
}  // namespace vt_test
