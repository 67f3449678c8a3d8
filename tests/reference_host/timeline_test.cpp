// The reference timeline's records, fetches, optional faces, frame queue, bookkeeping of
// references and brackets, and concurrent use by several workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "quenVantrel.h"
#include "tests/reference_host/frame_copy.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

// Builds a small timeline in each test, adds streams or track items, switches on the optional
// faces it needs, and checks what fetches and queries return. GetVideoFrame and GetAudio take
// milliseconds, while the frame source and the queue work in 100 ns units, so many checks compare
// the two scales. CHostRef gives its reference back at scope end or on Reset, and
// OutstandingReferences shows whether the balance returns to zero. Two parameterized suites repeat
// the timing checks over the common frame rates. The helper here leaves both aspect values at 0.
ReferenceVideoFormat Video(int nWidth, int nHeight, double dFps, int nPixelFormat) {
  return ReferenceVideoFormat{nWidth, nHeight, dFps, 0, 0, nPixelFormat};
}

ReferenceFaces AllFaces() {
  ReferenceFaces faces;
  faces.bStreamSelect = faces.bTrackCollection = faces.bFrameSourceEx = faces.bFrameQueue = true;
  return faces;
}

TEST(ReferenceTimeline, StreamRecordsAsTheRosterReadsThem) {
  CReferenceTimeline timeline(5000);
  ASSERT_EQ(S_OK, timeline.AddPositionCodeStream(44100, 1));
  // Video() gives no aspect, so 16:9 is filled in before the stream is added; the record read back
  // below must carry it.
  ReferenceVideoFormat video = Video(720, 480, 29.97, HostPixelFormat::YUY2);
  video.nAspectX = 16;
  video.nAspectY = 9;
  ASSERT_EQ(S_OK, timeline.AddVideoStream(video));
  ASSERT_EQ(S_OK, timeline.AddOtherStream(2));

  int nCount = 0;
  ASSERT_EQ(S_OK, timeline.GetStreamCount(&nCount));
  EXPECT_EQ(3, nCount);
  StreamInfo audio = {};
  ASSERT_EQ(S_OK, timeline.GetStreamInfo(0, &audio));
  EXPECT_EQ(StreamInfo::Audio, audio.nKind);
  EXPECT_EQ(44100u, audio.wfx.nSamplesPerSec);
  EXPECT_EQ(1, audio.wfx.nChannels);
  // 44100 samples a second x 1 channel x 2 bytes = 88200.
  EXPECT_EQ(88200u, audio.wfx.nAvgBytesPerSec);
  StreamInfo info = {};
  ASSERT_EQ(S_OK, timeline.GetStreamInfo(1, &info));
  EXPECT_EQ(StreamInfo::Video, info.nKind);
  EXPECT_EQ(720, info.video.nWidth);
  EXPECT_EQ(480, info.video.nHeight);
  EXPECT_EQ(16, info.video.nAspectX);
  EXPECT_EQ(9, info.video.nAspectY);
  EXPECT_EQ(29.97, info.video.dFramesPerSecond);
  StreamInfo other = {};
  ASSERT_EQ(S_OK, timeline.GetStreamInfo(2, &other));
  // The kind handed to AddOtherStream comes back unchanged in the record.
  EXPECT_EQ(2, other.nKind);
  StreamInfo unknown = {};
  // Three streams make 0 to 2 the valid indexes, so 3 is the first one past the end.
  EXPECT_EQ(E_INVALIDARG, timeline.GetStreamInfo(3, &unknown));
  EXPECT_EQ(E_INVALIDARG, timeline.GetStreamInfo(-1, &unknown));
  int nMs = 0;
  ASSERT_EQ(S_OK, timeline.GetDuration(&nMs));
  EXPECT_EQ(5000, nMs);
}

TEST(ReferenceTimeline, VideoStreamsTheHostCannotRenderAreRefused) {
  CReferenceTimeline timeline(1000);
  ReferenceVideoFormat negativeAspect = Video(320, 240, 25, HostPixelFormat::RGB32);
  // The rest of this format is valid, so the refusal can come only from the negative aspect. The 0
  // that Video() leaves there is accepted elsewhere in these tests.
  negativeAspect.nAspectX = -4;
  for (const ReferenceVideoFormat& format :
       {Video(0, 240, 25, HostPixelFormat::RGB32), Video(321, 240, 25, HostPixelFormat::YUY2),
        Video(320, 241, 25, HostPixelFormat::YV12), Video(320, 240, 0, HostPixelFormat::RGB32),
        Video(320, 240, -25, HostPixelFormat::RGB32), Video(320, 240, 25, 3), negativeAspect}) {
    // Each format breaks one rule: no width, odd width for YUY2, odd height for YV12, a zero rate,
    // a negative rate, an unknown pixel format, a negative aspect.
    EXPECT_EQ(E_INVALIDARG, timeline.AddVideoStream(format));
  }
  EXPECT_EQ(E_INVALIDARG, timeline.AddOtherStream(StreamInfo::Video));
  // A refused stream must leave no record behind, or the indexes of streams added later would
  // shift.
  EXPECT_EQ(0, timeline.StreamCount());
}

TEST(ReferenceTimeline, FailedVideoFetchesGiveNoFrame) {
  CReferenceTimeline timeline(1000);
  ASSERT_EQ(S_OK, timeline.AddVideoStream(Video(320, 240, 25, HostPixelFormat::YV12)));
  ASSERT_EQ(S_OK, timeline.AddPositionCodeStream(48000, 2));
  timeline.SetFaces(AllFaces());
  CHostRef<IFrameSourceEx> frameSource;
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, frameSource));
  struct Fetch {
    const char* pszName;
    int nStream;
    REFERENCE_TIME rtTime;
    int nWidth, nHeight;
    HRESULT hrExpected;
  };
  // The end is exclusive: 10000000 is 1000 ms, the full duration, and already gives end of source.
  // The negative time is one whole millisecond, so it is still negative (-1) after conversion for
  // the fetch by milliseconds. The odd width is refused because stream 0 is natively YV12.
  const Fetch kFetches[] = {
      {"AtTheEnd", 0, 10000000, 320, 240, VT_E_END_OF_SOURCE},
      {"NegativeTime", 0, -10000, 320, 240, E_INVALIDARG},
      {"AudioStream", 1, 0, 320, 240, E_INVALIDARG},
      {"UnknownStream", 7, 0, 320, 240, E_INVALIDARG},
      {"OddWidthForYV12", 0, 0, 321, 240, E_INVALIDARG},
      {"NoHeight", 0, 0, 320, 0, E_INVALIDARG},
      {"TooWide", 0, 0, 16384, 240, E_INVALIDARG},
  };
  for (const Fetch& f : kFetches) {
    SCOPED_TRACE(f.pszName);
    CHostRef<ISourceFrame> byMs, byTime, forExport;
    // The same request goes down all three fetch paths, which must agree on the error code and
    // leave their output empty.
    EXPECT_EQ(f.hrExpected, timeline.GetVideoFrame(f.nStream, VtRefTimeToMs(f.rtTime), &byMs,
                                                   f.nWidth, f.nHeight));
    EXPECT_EQ(f.hrExpected, frameSource->GetFrameAtTime(f.nStream, f.rtTime, &byTime, f.nWidth,
                                                        f.nHeight));
    EXPECT_EQ(f.hrExpected, frameSource->GetExportFrame(f.nStream, f.rtTime, &forExport,
                                                        f.nWidth, f.nHeight, 4, 3));
    EXPECT_FALSE(byMs || byTime || forExport);
  }
  EXPECT_EQ(E_POINTER, timeline.GetVideoFrame(0, 0, nullptr, 320, 240));
  // The frame source holds a reference of its own, so it has to go before the count can be 0.
  frameSource.Reset();
  EXPECT_EQ(0, timeline.OutstandingReferences());
}

// The frame queue at the rates in use: frame k starts at k x 10^7 / rate (truncated), so its
// second frame starts one pin frame length in; each frame's pixels carry its start.
struct RateCase {
  const char* pszName;
  double dFps;
  // The expected start of frame 1 in 100 ns units, written out as a number so that it checks the
  // timeline's arithmetic independently.
  REFERENCE_TIME rtSecondFrame;
};
class FrameRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(FrameRateTest, QueuedFramesCarryTheirTimes) {
  const RateCase& c = GetParam();
  CReferenceTimeline timeline(1000);
  ASSERT_EQ(S_OK, timeline.AddVideoStream(Video(320, 240, c.dFps, HostPixelFormat::RGB32)));
  timeline.SetFaces(AllFaces());
  // Asking the timeline for a frame's start does not advance the queue; the loop below still
  // receives frame 0 first.
  EXPECT_EQ(c.rtSecondFrame, timeline.QueuedFrameStart(0, 1));
  CHostRef<IFrameQueueSource> queue;
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, queue));
  REFERENCE_TIME rtExpected = 0;
  for (LONGLONG k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    CHostRef<ISourceFrame> frame;
    REFERENCE_TIME rtStart = -1, rtStop = -1;
    ASSERT_EQ(S_OK, queue->GetQueuedFrame(0, -1, -1, &frame, 320, 240, &rtStart, &rtStop));
    // Each start is computed from k and truncated once, so the error does not add up. At 23.976
    // fps frame 3 starts at 1251251, while three truncated lengths of 417083 would give 1251249.
    EXPECT_EQ(static_cast<REFERENCE_TIME>(k * 10000000.0 / c.dFps), rtStart);
    EXPECT_EQ(rtExpected, rtStart);
    // A frame stops exactly where the next one starts, leaving neither gap nor overlap; rtExpected
    // carries that stop into the next round.
    EXPECT_EQ(timeline.QueuedFrameStart(0, k + 1), rtStop);
    EXPECT_TRUE(CopiesTime(frame.Get(), HostPixelFormat::RGB32, 320, 240, 1280, 1, rtStart));
    rtExpected = rtStop;
  }
}

// At 59.94 fps the exact length is about 166833.5, so the expected 166833 also shows that starts
// are truncated and not rounded.
const RateCase kRates[] = {
    {"Fps23_976", 23.976, 417083}, {"Fps25", 25.0, 400000},
    {"Fps29_97", 29.97, 333667},   {"Fps59_94", 59.94, 166833},
};
INSTANTIATE_TEST_SUITE_P(Rates, FrameRateTest, testing::ValuesIn(kRates),
                         [](const testing::TestParamInfo<RateCase>& info) {
                           // Googletest allows only letters, digits and underscores in these
                           // names, hence 23_976 and not 23.976.
                           return std::string(info.param.pszName);
                         });

TEST(ReferenceTimeline, TimeExactFetchesAt2997AreNotRoundedToMilliseconds) {
  CReferenceTimeline timeline(1000);
  ASSERT_EQ(S_OK, timeline.AddVideoStream(Video(320, 240, 29.97, HostPixelFormat::RGB32)));
  timeline.SetFaces(AllFaces());
  CHostRef<IFrameSourceEx> frameSource;
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, frameSource));
  // 333667 lies between 33 and 34 ms. A fetch that went through whole milliseconds would draw
  // 330000 into the pixels, and the comparison would fail.
  for (REFERENCE_TIME rt : {REFERENCE_TIME{333667}, REFERENCE_TIME{667334}}) {
    CHostRef<ISourceFrame> atTime, forExport;
    ASSERT_EQ(S_OK, frameSource->GetFrameAtTime(0, rt, &atTime, 320, 240));
    // An export fetch accepts an aspect of 0, 0.
    ASSERT_EQ(S_OK, frameSource->GetExportFrame(0, rt, &forExport, 320, 240, 0, 0));
    EXPECT_TRUE(CopiesTime(atTime.Get(), HostPixelFormat::RGB32, 320, 240, 1280, 1, rt));
    EXPECT_TRUE(CopiesTime(forExport.Get(), HostPixelFormat::RGB32, 320, 240, 1280, 1, rt));
  }
}

// A fetch by milliseconds gets the frame of the stream's rate nearest to the millisecond, as an
// editing engine maps it: the truncated millisecond of frame k's start gives frame k, so a pin
// fetching by milliseconds sees the frames a time-exact fetch sees, at every common rate.
struct NearestFrameCase {
  const char* pszName;
  double dFps;
};
class NearestFrameTest : public testing::TestWithParam<NearestFrameCase> {};

TEST_P(NearestFrameTest, AMillisecondFetchGivesTheNearestFrame) {
  const double dFps = GetParam().dFps;
  const int nDurationMs = 2000;
  CReferenceTimeline timeline(nDurationMs);
  ASSERT_EQ(S_OK, timeline.AddVideoStream(Video(64, 48, dFps, HostPixelFormat::RGB32)));
  // The frame length is truncated first and then multiplied, so this grid can differ slightly from
  // the queue's. At 23.976 fps frame 3 stands at 3 x 417083 = 1251249 here and at 1251251 in the
  // queue.
  const REFERENCE_TIME rtFrame = static_cast<REFERENCE_TIME>(1000.0 / dFps * 10000.0);
  for (LONGLONG k = 0; k * rtFrame < VtMsToRefTime(nDurationMs); ++k) {
    SCOPED_TRACE(k);
    const REFERENCE_TIME rtStart = k * rtFrame;
    // The truncated millisecond (what a pin fetching by milliseconds asks for) and one just
    // short of the next frame's half-way point both belong to frame k.
    for (int nMs : {VtRefTimeToMs(rtStart), static_cast<int>((rtStart + rtFrame / 2 - 1) / 10000)}) {
      // At 25 fps frame 1 is asked for at 40 ms and at 59 ms, the last millisecond before the
      // half-way point at 60. Near the end the second value can pass the duration: at 24 fps frame
      // 48 starts at 19999968, which gives 1999 and 2020 ms, and 2020 is skipped.
      if (nMs >= nDurationMs) continue;
      CHostRef<ISourceFrame> byMs;
      ASSERT_EQ(S_OK, timeline.GetVideoFrame(0, nMs, &byMs, 64, 48)) << nMs;
      ASSERT_TRUE(CopiesTime(byMs.Get(), HostPixelFormat::RGB32, 64, 48, 256, 1, rtStart)) << nMs;
    }
  }
  // The last millisecond of the timeline gives its last frame, never one past the end.
  CHostRef<ISourceFrame> last;
  // At 25 fps, 1999 ms is nearest to frame 50, but that would start at 2000 ms, outside the
  // timeline, so the fetch must fall back to frame 49.
  ASSERT_EQ(S_OK, timeline.GetVideoFrame(0, nDurationMs - 1, &last, 64, 48));
  // Subtracting 1 keeps the exclusive end out: at 25 fps 19999999 / 400000 gives 49, where
  // 20000000 would give 50.
  const LONGLONG llLast = (VtMsToRefTime(nDurationMs) - 1) / rtFrame;
  EXPECT_TRUE(CopiesTime(last.Get(), HostPixelFormat::RGB32, 64, 48, 256, 1, llLast * rtFrame));
}

// The whole-number rates include 24, 30 and 60, whose frame lengths are not whole 100 ns counts
// either.
const NearestFrameCase kNearestFrameRates[] = {
    {"Fps23_976", 23.976}, {"Fps24", 24.0},  {"Fps25", 25.0},       {"Fps29_97", 29.97},
    {"Fps30", 30.0},       {"Fps50", 50.0},  {"Fps59_94", 59.94},   {"Fps60", 60.0},
};
INSTANTIATE_TEST_SUITE_P(Rates, NearestFrameTest, testing::ValuesIn(kNearestFrameRates),
                         [](const testing::TestParamInfo<NearestFrameCase>& info) {
                           return std::string(info.param.pszName);
                         });

TEST(ReferenceTimeline, QueueEndsAtTheTimelineEndAndAnExportRewindsIt) {
  // 200 ms holds five frames at 25 fps, starting at 0, 40, 80, 120 and 160 ms.
  CReferenceTimeline timeline(200);
  ASSERT_EQ(S_OK, timeline.AddVideoStream(Video(64, 48, 25, HostPixelFormat::RGB32)));
  ASSERT_EQ(S_OK, timeline.AddVideoStream(Video(64, 48, 50, HostPixelFormat::RGB32)));
  timeline.SetFaces(AllFaces());
  CHostRef<IFrameQueueSource> queue;
  CHostRef<IFrameSourceEx> frameSource;
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, queue));
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, frameSource));
  // Takes one frame from a stream's queue, checks that a frame is present exactly when the call
  // succeeded, and releases it on return. The start time and the HRESULT are left to the caller to
  // check.
  auto next = [&](int nStream, REFERENCE_TIME* prtStart) {
    CHostRef<ISourceFrame> frame;
    REFERENCE_TIME rtStop = 0;
    const HRESULT hr = queue->GetQueuedFrame(nStream, -1, -1, &frame, 64, 48, prtStart, &rtStop);
    EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(frame));
    return hr;
  };

  REFERENCE_TIME rtStart = -1;
  for (REFERENCE_TIME rt = 0; rt < 2000000; rt += 400000) {
    ASSERT_EQ(S_OK, next(0, &rtStart));
    EXPECT_EQ(rt, rtStart);
  }
  EXPECT_EQ(VT_E_END_OF_SOURCE, next(0, &rtStart));
  // Asking again after the end gives the same answer: an exhausted queue neither wraps round nor
  // restarts by itself.
  EXPECT_EQ(VT_E_END_OF_SOURCE, next(0, &rtStart));
  // Each stream has its own queue.
  ASSERT_EQ(S_OK, next(1, &rtStart));
  EXPECT_EQ(0, rtStart);
  // Arguments are checked before the queue moves.
  CHostRef<ISourceFrame> frame;
  REFERENCE_TIME rtStop = 0;
  EXPECT_EQ(E_POINTER, queue->GetQueuedFrame(1, -1, -1, &frame, 64, 48, nullptr, &rtStop));
  EXPECT_EQ(E_INVALIDARG, queue->GetQueuedFrame(1, -1, -1, &frame, 0, 48, &rtStart, &rtStop));
  ASSERT_EQ(S_OK, next(1, &rtStart));
  // The two refused calls used up no frame: this is frame 1 of the 50 fps stream, at 200000,
  // directly after frame 0.
  EXPECT_EQ(200000, rtStart);

  // Beginning an export sends the queues of both streams back to 0: the exhausted one of stream 0
  // and the half-read one of stream 1.
  EXPECT_EQ(S_OK, frameSource->BeginExport(0));
  EXPECT_EQ(1, timeline.OpenExports());
  ASSERT_EQ(S_OK, next(0, &rtStart));
  EXPECT_EQ(0, rtStart);
  ASSERT_EQ(S_OK, next(1, &rtStart));
  EXPECT_EQ(0, rtStart);
  EXPECT_EQ(S_OK, frameSource->EndExport());
  EXPECT_EQ(0, timeline.OpenExports());
}

TEST(ReferenceTimeline, BracketsAreCountedAndAnUnmatchedEndIsRefused) {
  CReferenceTimeline timeline(1000);
  // No stream is added: opening and closing brackets does not depend on stream 1 existing.
  timeline.SetFaces(AllFaces());
  CHostRef<IFrameSourceEx> frameSource;
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, frameSource));
  // An end without a begin is refused and must not push the count below zero, or the count of 2
  // below would come out short.
  EXPECT_EQ(E_UNEXPECTED, frameSource->EndPreview(1));
  EXPECT_EQ(E_UNEXPECTED, frameSource->EndExport());
  EXPECT_EQ(S_OK, frameSource->BeginPreview(1));
  EXPECT_EQ(S_OK, frameSource->BeginPreview(1));
  // Previews nest, so two begins need two ends, and they are counted apart from exports.
  EXPECT_EQ(2, timeline.OpenPreviews());
  EXPECT_EQ(0, timeline.OpenExports());
  EXPECT_EQ(S_OK, frameSource->EndPreview(1));
  EXPECT_EQ(S_OK, frameSource->EndPreview(1));
  EXPECT_EQ(E_UNEXPECTED, frameSource->EndPreview(1));
  EXPECT_EQ(0, timeline.OpenPreviews());
}

TEST(ReferenceTimeline, StreamSelection) {
  CReferenceTimeline timeline(1000);
  ASSERT_EQ(S_OK, timeline.AddPositionCodeStream(48000, 2));
  ASSERT_EQ(S_OK, timeline.AddVideoStream(ReferenceVideoFormat{}));
  ASSERT_EQ(S_OK, timeline.AddPositionCodeStream(48000, 1));
  // Streams start out selected; only stream 1 is switched off, and 0 and 2 still answer 1 below.
  ASSERT_EQ(S_OK, timeline.SelectStream(1, false));
  EXPECT_EQ(E_INVALIDARG, timeline.SelectStream(3, false));
  ReferenceFaces faces;
  faces.bStreamSelect = true;
  timeline.SetFaces(faces);
  CHostRef<IStreamSelect> select;
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, select));
  EXPECT_EQ(1, select->IsStreamSelected(0));
  EXPECT_EQ(0, select->IsStreamSelected(1));
  EXPECT_EQ(1, select->IsStreamSelected(2));
  // The return value is the flag itself, with no room for an error code, so an index out of range
  // reads as not selected.
  EXPECT_EQ(0, select->IsStreamSelected(3));
  EXPECT_EQ(0, select->IsStreamSelected(-1));
}

TEST(ReferenceTimeline, TrackItemsCarryAReferenceAndTheirExclusion) {
  CReferenceTimeline timeline(1000);
  for (bool bExcluded : {false, true, false}) ASSERT_EQ(S_OK, timeline.AddTrackItem(bExcluded));
  ReferenceFaces faces;
  faces.bTrackCollection = true;
  timeline.SetFaces(faces);
  CHostRef<ITrackCollection> tracks;
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, tracks));
  ASSERT_EQ(3, tracks->GetCount());
  std::vector<int> excluded;
  for (int i = 0; i < tracks->GetCount(); ++i) {
    CHostRef<ITrackItem> item;
    ASSERT_EQ(S_OK, tracks->GetItem(i, &item));
    ASSERT_TRUE(item);
    // Still 2 on later rounds, because the previous item was released when its CHostRef left the
    // loop body.
    EXPECT_EQ(2, timeline.OutstandingReferences());   // the collection and this item
    excluded.push_back(item->IsExcluded());
  }
  EXPECT_EQ((std::vector<int>{0, 1, 0}), excluded);
  CHostRef<ITrackItem> item;
  EXPECT_EQ(E_INVALIDARG, tracks->GetItem(3, &item));
  EXPECT_EQ(E_INVALIDARG, tracks->GetItem(-1, &item));
  // Neither refused index may leave a pointer behind, as CHostRef would release it later.
  EXPECT_FALSE(item);
  EXPECT_EQ(E_POINTER, tracks->GetItem(0, nullptr));
  tracks.Reset();
  EXPECT_EQ(0, timeline.OutstandingReferences());
}

// Each optional face answers exactly when it is switched on, and the faces reach each other.
struct FaceCase {
  const char* pszName;
  // A pointer to member lets each row name the switch it belongs to, so one loop can turn on a
  // single face and pair it with its IID.
  bool ReferenceFaces::*pbFace;
  const IID* piid;
};
const FaceCase kFaceCases[] = {
    {"StreamSelect", &ReferenceFaces::bStreamSelect, &IID_IStreamSelect},
    {"TrackCollection", &ReferenceFaces::bTrackCollection, &IID_ITrackCollection},
    {"FrameSourceEx", &ReferenceFaces::bFrameSourceEx, &IID_IFrameSourceEx},
    {"FrameQueue", &ReferenceFaces::bFrameQueue, &IID_IFrameQueueSource},
};

TEST(ReferenceTimeline, EachFaceAnswersWhenSwitchedOn) {
  for (const FaceCase& on : kFaceCases) {
    SCOPED_TRACE(on.pszName);
    CReferenceTimeline timeline(1000);
    ReferenceFaces faces;
    faces.*on.pbFace = true;
    timeline.SetFaces(faces);
    for (const FaceCase& asked : kFaceCases) {
      // Starts as a non-null value on purpose: a refused query has to write null, and a pointer
      // that was null already could not show that.
      void* pv = reinterpret_cast<void*>(1);
      const HRESULT hr = timeline.QueryInterface(*asked.piid, &pv);
      // Both loops walk the same array by reference, so equal addresses mean the same row.
      if (&asked == &on) {
        EXPECT_EQ(S_OK, hr);
        ASSERT_NE(nullptr, pv);
        // From the face back to the timeline, and from the timeline face to itself.
        IHostUnknown* pFace = static_cast<IHostUnknown*>(pv);
        CHostRef<ITimelineSource> source;
        EXPECT_EQ(S_OK, HostQueryInterface(pFace, source));
        // The way back must lead to the very same interface pointer, not merely to one that works.
        EXPECT_EQ(static_cast<ITimelineSource*>(&timeline), source.Get());
        source.Reset();
        // pv is a raw pointer outside any CHostRef, so its reference is dropped by hand; without
        // this the count after the inner loop would not be 0.
        pFace->Release();
      } else {
        EXPECT_EQ(E_NOINTERFACE, hr) << asked.pszName;
        EXPECT_EQ(nullptr, pv) << asked.pszName;
      }
    }
    EXPECT_EQ(0, timeline.OutstandingReferences());
  }
}

TEST(ReferenceTimeline, FacesReachEachOther) {
  // Declared before the references so that it is destroyed after them: locals go in reverse order,
  // and each CHostRef still calls Release on its way out.
  CReferenceTimeline timeline(1000);
  timeline.SetFaces(AllFaces());
  CHostRef<IStreamSelect> select;
  CHostRef<IFrameQueueSource> queue;
  CHostRef<IFrameSourceEx> frameSource;
  CHostRef<ITrackCollection> tracks;
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, select));
  // Each query starts from the face obtained just before, so the chain proves that any optional
  // face can be reached without going back to the timeline.
  ASSERT_EQ(S_OK, HostQueryInterface(select.Get(), queue));
  ASSERT_EQ(S_OK, HostQueryInterface(queue.Get(), frameSource));
  ASSERT_EQ(S_OK, HostQueryInterface(frameSource.Get(), tracks));
  EXPECT_EQ(4, timeline.OutstandingReferences());
}

TEST(ReferenceTimeline, EveryReferenceIsCountedUntilItsRelease) {
  CReferenceTimeline timeline(1000);
  ASSERT_EQ(S_OK, timeline.AddVideoStream(ReferenceVideoFormat{}));
  ASSERT_EQ(S_OK, timeline.AddPositionCodeStream(48000, 2));
  timeline.SetFaces(AllFaces());
  // A copy of the stream's own format, passed to GetAudio below so that the request matches stream
  // 1.
  WAVEFORMATEX wfx = *timeline.Format(1);
  {
    CHostRef<ISourceFrame> frame;
    CHostRef<ISourceAudio> chunk;
    ASSERT_EQ(S_OK, timeline.GetVideoFrame(0, 0, &frame, 320, 240));
    ASSERT_EQ(S_OK, timeline.GetAudio(1, &wfx, 0, 200, &chunk));
    EXPECT_EQ(2, timeline.OutstandingReferences());
    CHostRef<ISourceFrame> sameFrame;
    ASSERT_EQ(S_OK, HostQueryInterface(frame.Get(), sameFrame));
    EXPECT_EQ(frame.Get(), sameFrame.Get());
    CHostRef<ISourceAudio> sameChunk;
    ASSERT_EQ(S_OK, HostQueryInterface(chunk.Get(), sameChunk));
    CHostRef<IStreamSelect> notAFrameFace;
    EXPECT_EQ(E_NOINTERFACE, HostQueryInterface(frame.Get(), notAFrameFace));
    // Two fetched objects plus two successful queries on them make four. The refused query for
    // IStreamSelect adds nothing.
    EXPECT_EQ(4, timeline.OutstandingReferences());
  }
  EXPECT_EQ(0, timeline.OutstandingReferences());

  // The filter takes no reference on the timeline: a Release of it is one too many, and shows.
  ITimelineSource* pSource = &timeline;
  pSource->Release();
  // The count is free to go below zero, and the timeline stays usable afterwards: its life is that
  // of the local variable and does not hang on the count.
  EXPECT_EQ(-1, timeline.OutstandingReferences());
}

// Workers of several pins call in at once: fetches of every kind, and one queue that hands each
// frame to exactly one of them.
TEST(ReferenceTimeline, ConcurrentWorkersShareOneQueueWithoutLosingAFrame) {
  const int kTimelineMs = 2000;
  CReferenceTimeline timeline(kTimelineMs);
  ASSERT_EQ(S_OK, timeline.AddVideoStream(Video(64, 48, 50, HostPixelFormat::YUY2)));
  ASSERT_EQ(S_OK, timeline.AddPositionCodeStream(48000, 2));
  timeline.SetFaces(AllFaces());
  const int kWorkers = 4;
  // Each worker writes only to its own element of starts and failures, and both vectors keep their
  // size while the threads run, so no lock is needed.
  std::vector<std::vector<REFERENCE_TIME>> starts(kWorkers);
  std::vector<int> failures(kWorkers, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&timeline, &starts, &failures, w] {
      CHostRef<IFrameQueueSource> queue;
      if (HostQueryInterface(&timeline, queue) != S_OK) ++failures[w];
      WAVEFORMATEX wfx = *timeline.Format(1);
      for (;;) {
        CHostRef<ISourceFrame> frame;
        REFERENCE_TIME rtStart = 0, rtStop = 0;
        const HRESULT hr = queue->GetQueuedFrame(0, -1, -1, &frame, 64, 48, &rtStart, &rtStop);
        // The normal way out: every worker keeps drawing until the shared queue is empty, and so
        // each of them meets the end once.
        if (hr == VT_E_END_OF_SOURCE) break;
        if (hr != S_OK || frame->SetPixelFormat(HostPixelFormat::YV12) != S_OK) {
          ++failures[w];
          break;
        }
        starts[w].push_back(rtStart);
        CHostRef<ISourceFrame> other;
        CHostRef<ISourceAudio> chunk;
        // Starts are multiples of 20 ms at 50 fps, so the conversion to milliseconds loses
        // nothing. These fetches run beside the other workers' queue calls to mix the kinds of
        // access.
        if (timeline.GetVideoFrame(0, VtRefTimeToMs(rtStart), &other, 64, 48) != S_OK ||
            timeline.GetAudio(1, &wfx, VtRefTimeToMs(rtStart), 200, &chunk) != S_OK) {
          ++failures[w];
        }
      }
    });
  }
  // All workers must be finished before their vectors are read. Their references are gone by then
  // too, which the final count relies on.
  for (std::thread& t : workers) t.join();

  std::vector<REFERENCE_TIME> all;
  for (int w = 0; w < kWorkers; ++w) {
    EXPECT_EQ(0, failures[w]) << "worker " << w;
    all.insert(all.end(), starts[w].begin(), starts[w].end());
  }
  // Which worker gets which frame depends on scheduling, so only the merged and sorted list can be
  // compared.
  std::sort(all.begin(), all.end());
  // 2000 ms at 50 fps gives 100 frames. With the size fixed, a frame lost or handed out twice
  // shows up below as a start that is not k x 200000.
  ASSERT_EQ(100u, all.size());
  for (size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(static_cast<REFERENCE_TIME>(k) * 200000, all[k]);
  }
  EXPECT_EQ(0, timeline.OutstandingReferences());
}

}  // namespace
