// CVantrelOutputPin, the track-mode pin: its one fixed type, what it accepts, and a Track graph
// that pauses and seeks without a sample, an end of stream or an event. (Its buffer request is in
// buffer_request_test.cpp.)
#include <cstring>

#include "pins/track_output_pin.h"
#include "tests/pins/pin_test_rig.h"

namespace {

const REFERENCE_TIME kSecond = 10000000;

// The filter's two pins of one track item, built beside the rig's filter.
struct TrackPair {
  explicit TrackPair(CPinTestRig& rig) {
    for (int nFlag : {1, 0}) {
      PinArgs args = PinArgsFor(rig.Filter(), NULL, -1);
      args.nBuildMode = BuildMode::Track;
      args.nTrackFlag = nFlag;
      HRESULT hr = S_OK;
      pins.emplace_back(new CVantrelOutputPin(args, &hr));
      EXPECT_EQ(S_OK, hr);
    }
  }
  std::vector<std::unique_ptr<CVantrelOutputPin>> pins;
};

// Both pins of an item offer exactly this type, field by field.
TEST(TrackOutputPin, OffersOneFixedYv12TypeAndBothPinsAlike) {
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init());
  TrackPair pair(rig);
  for (const auto& pPin : pair.pins) {
    SCOPED_TRACE(pPin->TrackFlag());
    CMediaType mt;
    EXPECT_EQ(E_POINTER, pPin->GetMediaType(0, NULL));
    EXPECT_EQ(E_INVALIDARG, pPin->GetMediaType(-1, &mt));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pPin->GetMediaType(1, &mt));
    ASSERT_EQ(S_OK, pPin->GetMediaType(0, &mt));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, *mt.Type()));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YV12, *mt.Subtype()));
    EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, *mt.FormatType()));
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_FALSE(mt.IsTemporalCompressed());
    EXPECT_EQ(1u, mt.GetSampleSize());
    EXPECT_EQ(nullptr, mt.pUnk);
    ASSERT_EQ(sizeof(VIDEOINFOHEADER), mt.FormatLength());

    VIDEOINFOHEADER expected;
    std::memset(&expected, 0, sizeof(expected));
    expected.AvgTimePerFrame = 25;
    expected.bmiHeader.biSize = 40;
    expected.bmiHeader.biWidth = 640;
    expected.bmiHeader.biHeight = 480;
    expected.bmiHeader.biPlanes = 1;
    expected.bmiHeader.biBitCount = 12;
    expected.bmiHeader.biCompression = 0x32315659;  // "YV12"
    expected.bmiHeader.biSizeImage = 460800;
    EXPECT_EQ(0, std::memcmp(&expected, mt.Format(), sizeof(expected)));
  }
}

struct TrackCheckCase : NamedCase {
  GUID majortype;
  GUID subtype;
  HRESULT hrCheck;
};

class TrackOutputPinCheck : public testing::TestWithParam<TrackCheckCase> {};

// Connections take YV12 video of any size; QueryAccept takes anything downstream proposes.
TEST_P(TrackOutputPinCheck, TakesYv12VideoAndLetsDownstreamChangeToAnything) {
  const TrackCheckCase& c = GetParam();
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init());
  TrackPair pair(rig);
  CMediaType mt(&c.majortype);
  mt.SetSubtype(&c.subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  for (const auto& pPin : pair.pins) {
    EXPECT_EQ(c.hrCheck, pPin->CheckMediaType(&mt));
    EXPECT_EQ(S_OK, pPin->QueryAccept(&mt));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, TrackOutputPinCheck,
    testing::Values(TrackCheckCase{{"Yv12"}, MEDIATYPE_Video, MEDIASUBTYPE_YV12, S_OK},
                    TrackCheckCase{{"Yuy2"}, MEDIATYPE_Video, MEDIASUBTYPE_YUY2, E_INVALIDARG},
                    TrackCheckCase{{"Audio"}, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, E_INVALIDARG}),
    CaseName());

// A paused Track graph: the pins' workers signal their start and end at once; a seek passes the
// flush and the segment downstream without waiting on the pin, which never fetches, delivers,
// ends a stream or raises an event; its start position cannot be moved.
TEST(TrackOutputPin, APausedTrackPinCarriesNothingThroughASeek) {
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init(InMode(BuildMode::Track)));
  TrackPair pair(rig);
  CVantrelOutputPin* pPin = pair.pins[0].get();
  ASSERT_EQ(S_OK, pPin->Connect(rig.Sink().InputPin(), NULL));
  ASSERT_EQ(S_OK, rig.Sink().Pause());
  {
    CAutoLock lock(rig.Filter().FilterLock());
    ASSERT_EQ(S_OK, pPin->Active());
    EXPECT_TRUE(pPin->ThreadExists());
    EXPECT_EQ(S_OK, pPin->DeliverBeginFlush());
    EXPECT_EQ(VT_E_NOT_READY, pPin->SetStartPosition(2 * kSecond));
    EXPECT_EQ(S_OK, pPin->DeliverEndFlush());
    // A worker that never fetches is not waited for: the 1000 ms bound would only run out.
    const DWORD dwBefore = GetTickCount();
    EXPECT_EQ(S_OK, pPin->DeliverNewSegment(2 * kSecond, 10 * kSecond, 1.0));
    EXPECT_LT(GetTickCount() - dwBefore, 500u) << "the seek waited for a fetch that never comes";
  }
  EXPECT_EQ(2, rig.Recorder().Count(SinkEventKind::NewSegment));  // the run's and the seek's
  ASSERT_EQ(S_OK, rig.Sink().Stop());
  {
    CAutoLock lock(rig.Filter().FilterLock());
    EXPECT_EQ(S_OK, pPin->Inactive());
  }
  EXPECT_EQ(0, rig.Recorder().Count(SinkEventKind::Sample));
  EXPECT_EQ(0, rig.Recorder().Count(SinkEventKind::EndOfStream));
  EXPECT_TRUE(rig.Events().Events().empty());
  EXPECT_TRUE(rig.Host().Log().Calls().empty());
  ASSERT_EQ(S_OK, pPin->Disconnect());
  ASSERT_EQ(S_OK, rig.Sink().InputPin()->Disconnect());
}

}  // namespace
