// The roster SetSource builds: pin classes per build mode, the settings new pins take, streams
// that get no pin, track items, the size override, the duration with its time limit, and the
// room the roster takes.
#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <thread>

#include "pins/audio_output_pin.h"
#include "pins/export_video_output_pin.h"
#include "pins/video_force_sync_pin.h"
#include "pins/video_output_pin.h"
#include "pins/video_preview_pin.h"
#include "pins/video_two_pass_pin.h"
#include "tests/filter/array_request_watch.h"
#include "tests/filter/splitter_fixture.h"

using vt_test::CFakeTimeline;
using vt_test::FaceAnswer;
using vt_test::HostFace;
using vt_test::MakeAudioStream;
using vt_test::MakePcmFormat;
using vt_test::MakeStreamOfKind;
using vt_test::MakeVideoStream;

namespace {

// Unknown has two uses: ClassOf returns it for a pin it can't place, and a RosterRow carries it to
// say that the mode builds no pins.
enum class PinClass { Audio, Playback, Preview, ForceSync, Export, TwoPass, Track, Unknown };

// The roster's pins are CLoggedPin classes derived from the real ones, so the test has to be
// dynamic_cast and not an exact type comparison. The first match wins: a class derived from
// another one in this list would have to stand before it. A null pin comes out as Unknown.
PinClass ClassOf(CTessorOutputPin* pPin) {
  if (dynamic_cast<CAuidoOutputPin*>(pPin)) return PinClass::Audio;
  if (dynamic_cast<CVideoOutputPin*>(pPin)) return PinClass::Playback;
  if (dynamic_cast<CVideoPreviewOutputPin*>(pPin)) return PinClass::Preview;
  if (dynamic_cast<CVideoForceSyncOutputPin2*>(pPin)) return PinClass::ForceSync;
  if (dynamic_cast<CExportVideoOutputPin*>(pPin)) return PinClass::Export;
  if (dynamic_cast<CVideoTwoPassPin*>(pPin)) return PinClass::TwoPass;
  if (dynamic_cast<CVantrelOutputPin*>(pPin)) return PinClass::Track;
  return PinClass::Unknown;
}

// Audio 0, video 1 (320 x 240), a stream of kind 2, video 3 (640 x 360): pins for 0, 1 and 3.
void AddMixedStreams(CFakeTimeline& source) {
  source.AddStream(MakeAudioStream(MakePcmFormat(48000, 2, 16)));
  source.AddStream(MakeVideoStream(320, 240, 25.0));
  source.AddStream(MakeStreamOfKind(2));
  source.AddStream(MakeVideoStream(640, 360, 30.0));
}

// AddMixedStreams and four more audio streams: seven pins, more than the roster's first room.
void AddManyStreams(CFakeTimeline& source) {
  AddMixedStreams(source);
  for (int i = 0; i < 4; ++i) source.AddStream(MakeAudioStream(MakePcmFormat(48000, 2, 16)));
}
// The stream of each pin in roster order. 2 is missing because that stream's kind gets no pin, and
// 4 to 7 are the added audio streams. RefusedArrayLeavesAWholeRosterOrNone searches this list with
// std::includes, so it has to stay ascending.
const std::vector<int> kManyStreamsPins = {0, 1, 3, 4, 5, 6, 7};

std::vector<int> StreamsOf(const std::vector<CTessorOutputPin*>& pins) {
  std::vector<int> streams;
  // A missing pin becomes -2 because -1 is already taken: track pins answer it for having no
  // stream.
  for (CTessorOutputPin* pPin : pins) streams.push_back(pPin != NULL ? pPin->Stream() : -2);
  return streams;
}

// None of these is 0, the value a pin shows when a setting was not copied into it, so a copied
// setting can be told from a skipped one.
const int kBackground = 1, kPriority = 2, kTimeLimitMs = 3000;

}  // namespace

// ---- pin classes and copied settings per build mode

struct RosterRow {
  const char* pszName;
  int nMode;
  BOOL bTwoPass;
  PinClass videoClass;  // for streams 1 and 3; Unknown: no pins at all
  BOOL bCopiesTimeLimit;
};

class RosterByMode : public SplitterTest, public ::testing::WithParamInterface<RosterRow> {};

TEST_P(RosterByMode, BuildsTheModesClassesWithItsSettings) {
  const RosterRow& row = GetParam();
  AddMixedStreams(m_Source);
  // The settings go in before Bind because pins take them at the moment they are built.
  m_pControl->SetBackgroundMode(kBackground);
  m_pControl->SetWorkerPriority(kPriority);
  m_pControl->SetTimeLimit(kTimeLimitMs);
  m_pControl->SetExportSourceMode(TRUE);  // never copied into new pins
  m_pControl->SetTwoPass(row.bTwoPass, 1);

  ASSERT_EQ(S_OK, Bind(row.nMode));

  LONGLONG llStop = 0;
  ASSERT_EQ(S_OK, m_pSeeking->GetStopPosition(&llStop));
  EXPECT_GT(llStop, 0) << "the duration is set whether or not pins were built";
  // Modes without pins still succeed and still set the duration, so the checks above hold for them
  // too. Only the per-pin checks are left out.
  if (row.videoClass == PinClass::Unknown) {
    EXPECT_EQ(0, m_pSplitter->GetPinCount());
    EXPECT_EQ(nullptr, m_pSplitter->GetPin(0));
    return;
  }

  // The stream of kind 2 leaves no gap in the roster: pin 2 serves stream 3. Pin index and stream
  // index are therefore different numbers from there on.
  const PinClass expectedClasses[] = {PinClass::Audio, row.videoClass, row.videoClass};
  const int expectedStreams[] = {0, 1, 3};
  const wchar_t* expectedNames[] = {L"Audio", L"Video", L"Video"};
  ASSERT_EQ(3, m_pSplitter->GetPinCount());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CTessorOutputPin* pPin = Pin(i);
    ASSERT_NE(nullptr, pPin);
    EXPECT_EQ(expectedClasses[i], ClassOf(pPin));
    EXPECT_EQ(expectedStreams[i], pPin->Stream());
    EXPECT_EQ(std::wstring(expectedNames[i]), std::wstring(pPin->Name()));
    // A pin keeps the mode number as it was given, even one without a name of its own, such as 7
    // or -1.
    EXPECT_EQ(row.nMode, pPin->Mode());
    EXPECT_EQ(kBackground, pPin->BackgroundMode());
    EXPECT_EQ(kPriority, pPin->Priority());
    EXPECT_EQ(row.bCopiesTimeLimit ? kTimeLimitMs : 0, pPin->TimeLimitMs());
    EXPECT_EQ(FALSE, pPin->ExportSourceMode());
  }
  // Indices just outside either end give NULL and not an error.
  EXPECT_EQ(nullptr, m_pSplitter->GetPin(-1));
  EXPECT_EQ(nullptr, m_pSplitter->GetPin(3));
  EXPECT_TRUE(m_pSplitter->Clock().HasVideo());
}

// Two-pass matters only for mode values other than 1 to 4.
INSTANTIATE_TEST_SUITE_P(
    Modes, RosterByMode,
    ::testing::Values(RosterRow{"Export", BuildMode::Export, FALSE, PinClass::Export, TRUE},
                      RosterRow{"ExportTwoPass", BuildMode::Export, TRUE, PinClass::TwoPass, TRUE},
                      RosterRow{"Playback", BuildMode::Playback, FALSE, PinClass::Playback, TRUE},
                      RosterRow{"PlaybackTwoPass", BuildMode::Playback, TRUE, PinClass::Playback,
                                TRUE},
                      RosterRow{"Preview", BuildMode::Preview, FALSE, PinClass::Preview, FALSE},
                      RosterRow{"ForceSync", BuildMode::ForceSync, FALSE, PinClass::ForceSync,
                                FALSE},
                      RosterRow{"ForceSyncTwoPass", BuildMode::ForceSync, TRUE,
                                PinClass::ForceSync, FALSE},
                      RosterRow{"OtherModeTwoPass", 7, TRUE, PinClass::TwoPass, TRUE},
                      RosterRow{"NegativeModeTwoPass", -1, TRUE, PinClass::TwoPass, TRUE},
                      RosterRow{"OtherModeNoPins", 7, FALSE, PinClass::Unknown, FALSE},
                      RosterRow{"ModeFiveNoPins", 5, FALSE, PinClass::Unknown, FALSE}),
    [](const ::testing::TestParamInfo<RosterRow>& info) { return std::string(info.param.pszName); });

// ---- streams that get no pin, and failing stream queries

struct StreamQueryRow {
  const char* pszName;
  // Runs after the four mixed streams are added and before the source is bound, so it can change
  // what the host reports but not what is already in a roster.
  std::function<void(CFakeTimeline&)> script;
  std::vector<int> expectedStreams;
};

class RosterStreamQueries : public SplitterTest,
                            public ::testing::WithParamInterface<StreamQueryRow> {};

TEST_P(RosterStreamQueries, SkipsStreamsAndKeepsTheirIndices) {
  AddMixedStreams(m_Source);
  GetParam().script(m_Source);
  // Failures of single stream queries, and even of the stream count, are not passed on: SetSource
  // still returns S_OK with the pins it could build. A count of 6 for four streams adds no pins
  // for the two that don't exist, and a count of 2 ends the walk before stream 3 is reached.
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));

  std::vector<int> streams;
  for (CTessorOutputPin* pPin : Pins()) {
    ASSERT_NE(nullptr, pPin);
    streams.push_back(pPin->Stream());
  }
  EXPECT_EQ(GetParam().expectedStreams, streams);
  LONGLONG llStop = 0;
  m_pSeeking->GetStopPosition(&llStop);
  // The timeline is 10 s long unless a test sets it: 10000 ms * 10000 = 100000000 units of 100 ns.
  EXPECT_EQ(100000000, llStop) << "a failing stream query still leaves the duration";
}

INSTANTIATE_TEST_SUITE_P(
    Queries, RosterStreamQueries,
    ::testing::Values(
        StreamQueryRow{"AllStreams", [](CFakeTimeline&) {}, {0, 1, 3}},
        StreamQueryRow{"UnselectedStreamKeepsLaterIndices",
                       [](CFakeTimeline& s) {
                         // The selection has an effect only if the host offers this face. The row
                         // below clears stream 1 without offering it, and stream 1 keeps its pin.
                         s.SetFace(HostFace::StreamSelect, FaceAnswer::Present);
                         s.SetStreamSelected(0, false);
                       },
                       {1, 3}},
        StreamQueryRow{"SelectionNotAskedWithoutTheFace",
                       [](CFakeTimeline& s) { s.SetStreamSelected(1, false); },
                       {0, 1, 3}},
        StreamQueryRow{"SelectionFaceReportedWithoutObject",
                       [](CFakeTimeline& s) {
                         // The query reports success but hands out a null pointer, so the result
                         // code alone is not enough to go by. The filter then acts as if the face
                         // were absent, and the cleared stream 1 still gets a pin.
                         s.SetFace(HostFace::StreamSelect, FaceAnswer::SuccessWithoutObject);
                         s.SetStreamSelected(1, false);
                       },
                       {0, 1, 3}},
        StreamQueryRow{"FailingStreamInfoSkipped",
                       [](CFakeTimeline& s) { s.FailStreamInfo(1, E_FAIL); }, {0, 3}},
        StreamQueryRow{"FailingStreamCount",
                       [](CFakeTimeline& s) { s.FailStreamCount(E_FAIL); }, {}},
        StreamQueryRow{"ZeroStreams", [](CFakeTimeline& s) { s.SetReportedStreamCount(0); }, {}},
        StreamQueryRow{"CountBeyondTheStreams",
                       [](CFakeTimeline& s) { s.SetReportedStreamCount(6); }, {0, 1, 3}},
        StreamQueryRow{"CountShortOfTheStreams",
                       [](CFakeTimeline& s) { s.SetReportedStreamCount(2); }, {0, 1}}),
    [](const ::testing::TestParamInfo<StreamQueryRow>& info) {
      return std::string(info.param.pszName);
    });

// The fake reports only counts of 0 or more.
class CNegativeCountTimeline : public CFakeTimeline {
 public:
  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override {
    *pnCount = -3;
    // Success is reported on purpose: with a failure code the build would stop at the failed query
    // and the negative number would not be put to the test.
    return S_OK;
  }
};

TEST_F(SplitterTest, NegativeStreamCountBuildsNoPins) {
  CNegativeCountTimeline source;
  AddMixedStreams(source);
  // Mode and source are set one by one here because Bind works on the fixture's m_Source.
  m_pControl->SetBuildMode(BuildMode::Playback);
  ASSERT_EQ(S_OK, m_pControl->SetSource(&source));
  EXPECT_EQ(0, m_pSplitter->GetPinCount());
  // No stream may be asked about at all. Checking only for an empty roster would also pass if
  // queries were made and failed.
  EXPECT_EQ(0, source.Log().Count(vt_test::CallTo(vt_test::HostMethod::GetStreamInfo)));
  // The source is destroyed when this body ends, but the fixture's filter lives on into teardown,
  // so the filter must be bound elsewhere first.
  ASSERT_EQ(S_OK, m_pControl->SetSource(&m_Source));  // let go of the local source
}

// ---- track mode

using RosterTest = SplitterTest;

TEST_F(RosterTest, TrackModeBuildsTwoPinsPerEligibleItem) {
  AddMixedStreams(m_Source);  // not read in track mode
  m_Source.SetFace(HostFace::TrackCollection, FaceAnswer::Present);
  m_Source.AddTrackItem(0);
  m_Source.AddTrackItem(1);  // excluded
  m_Source.AddTrackItem(0);
  // AddTrackItem returns the item's index, which is what FailTrackItem takes. Of the five items
  // one is excluded and one fails, leaving 3 * 2 = 6 pins.
  m_Source.FailTrackItem(m_Source.AddTrackItem(0), E_FAIL);
  m_Source.AddTrackItem(0);
  // Set only to show that they are not copied: unlike the pins of the other modes, track pins keep
  // 0 for all three.
  m_pControl->SetBackgroundMode(kBackground);
  m_pControl->SetWorkerPriority(kPriority);
  m_pControl->SetTimeLimit(kTimeLimitMs);

  ASSERT_EQ(S_OK, Bind(BuildMode::Track));

  // Three eligible items: more pins than the two a single item needs.
  ASSERT_EQ(6, m_pSplitter->GetPinCount());
  // Plain pointers, compared for identity only. They hold no reference and must not be used to
  // call the items.
  std::vector<ITrackItem*> items;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    CVantrelOutputPin* pPin = dynamic_cast<CVantrelOutputPin*>(Pin(i));
    ASSERT_NE(nullptr, pPin);
    EXPECT_EQ(std::wstring(L"Video"), std::wstring(pPin->Name()));
    // The pins of an item stand side by side, the one with flag 1 first, so an even index opens a
    // pair and an odd index closes it.
    EXPECT_EQ(i % 2 == 0 ? 1 : 0, pPin->TrackFlag());
    EXPECT_EQ(-1, pPin->Stream());
    EXPECT_EQ(BuildMode::Track, pPin->Mode());
    EXPECT_EQ(0, pPin->BackgroundMode());
    EXPECT_EQ(0, pPin->Priority());
    EXPECT_EQ(0, pPin->TimeLimitMs());
    // On an odd index items.back() is what the even pin just before it stored, so both pins of a
    // pair must point to one item. The comparisons after the loop then show that different pairs
    // have different items.
    if (i % 2 == 1) EXPECT_EQ(items.back(), pPin->TrackItem()) << "the pair shares its item";
    else items.push_back(pPin->TrackItem());
  }
  EXPECT_NE(items[0], items[1]);
  EXPECT_NE(items[1], items[2]);
  EXPECT_NE(items[0], items[2]);
  EXPECT_EQ(0, m_Source.Log().Count(vt_test::CallTo(vt_test::HostMethod::GetStreamCount)));
  EXPECT_FALSE(m_pSplitter->Clock().HasVideo());
  EXPECT_EQ(0, m_Source.OutstandingReferences()) << "items and collection released at once";
}

TEST_F(RosterTest, TrackModeWithoutCollectionFailsAndKeepsTheDuration) {
  AddMixedStreams(m_Source);
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  // Changed after the first binding, so that a failed build which took the new duration would show
  // 200000000 instead of 100000000.
  m_Source.SetDurationMs(20000);
  for (FaceAnswer answer : {FaceAnswer::Absent, FaceAnswer::SuccessWithoutObject}) {
    m_Source.SetFace(HostFace::TrackCollection, answer);
    EXPECT_EQ(E_FAIL, Bind(BuildMode::Track));
    // The playback pins of the first binding are gone as well: a track build that fails leaves an
    // empty roster and not the previous one.
    EXPECT_EQ(0, m_pSplitter->GetPinCount());
    LONGLONG llStop = 0;
    m_pSeeking->GetStopPosition(&llStop);
    EXPECT_EQ(100000000, llStop);
  }
}

TEST_F(RosterTest, TrackModeWithoutItemsBuildsNothing) {
  m_Source.SetFace(HostFace::TrackCollection, FaceAnswer::Present);
  m_Source.AddTrackItem(1);
  m_Source.SetDurationMs(20000);
  // A collection with nothing eligible in it counts as success, so here the duration does change.
  // Only a missing collection fails and keeps the old one.
  EXPECT_EQ(S_OK, Bind(BuildMode::Track));
  EXPECT_EQ(0, m_pSplitter->GetPinCount());
  LONGLONG llStop = 0;
  m_pSeeking->GetStopPosition(&llStop);
  EXPECT_EQ(200000000, llStop);
}

// ---- the video pins' size

// A frame whose bytes do not fit a buffer size (a LONG) offers nothing and asks for no buffer.
TEST_F(RosterTest, VideoFrameBeyondABufferOffersNothing) {
  m_Source.AddStream(MakeVideoStream(INT_MAX, INT_MAX, 25.0));
  ASSERT_EQ(S_OK, Bind(BuildMode::Preview));
  // The pin is built in spite of the impossible size. The refusal comes only when a media type is
  // asked for.
  ASSERT_EQ(1, m_pSplitter->GetPinCount());
  CMediaType mt;
  EXPECT_NE(S_OK, Pin(0)->GetMediaType(0, &mt));
}

struct SizeRow {
  const char* pszName;
  // Runs before Bind, since the size is given to the video streams while the roster is built.
  std::function<void(IQuenVantrel*)> setup;
  int nWidth, nHeight;  // 0 x 0: each stream keeps its own size
};

class RosterVideoSize : public SplitterTest, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(RosterVideoSize, OverridesTheStreamSizeOnlyWithAnOutputSize) {
  const SizeRow& row = GetParam();
  AddMixedStreams(m_Source);
  row.setup(m_pControl.Get());
  ASSERT_EQ(S_OK, Bind(BuildMode::Preview));

  const int streamSizes[][2] = {{320, 240}, {640, 360}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Pin 0 is the audio pin, so the two video pins are at 1 and 2.
    CVideoPinBase* pPin = VideoPin(i + 1);
    ASSERT_NE(nullptr, pPin);
    // An output size applies to every video pin, whatever its stream's own size: both 320 x 240
    // and 640 x 360 become 720 x 576. A width of 0 in the row means that the stream's size is
    // expected.
    EXPECT_EQ(row.nWidth != 0 ? row.nWidth : streamSizes[i][0], pPin->VideoStream().Width());
    EXPECT_EQ(row.nWidth != 0 ? row.nHeight : streamSizes[i][1], pPin->VideoStream().Height());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RosterVideoSize,
    ::testing::Values(
        SizeRow{"NoOverride", [](IQuenVantrel*) {}, 0, 0},
        SizeRow{"OutputSize", [](IQuenVantrel* p) { p->SetOutputSize(720, 576); }, 720, 576},
        SizeRow{"DisplaySizeAloneKeepsStreamSizes",
                [](IQuenVantrel* p) { p->SetDisplaySize(720, 576); }, 0, 0},
        SizeRow{"DisplayThenOutputSize",
                [](IQuenVantrel* p) {
                  // Two different sizes show which one reaches the pins: the output size does, and
                  // the display size has no say in it.
                  p->SetDisplaySize(1024, 576);
                  p->SetOutputSize(720, 576);
                },
                720, 576},
        SizeRow{"RejectedOutputSize", [](IQuenVantrel* p) { p->SetOutputSize(0, 480); }, 0, 0},
        SizeRow{"OutputSizeWhoseProductWrapsToZero",
                [](IQuenVantrel* p) { p->SetOutputSize(65536, 65536); }, 0, 0},
        SizeRow{"NegativeOutputSizeIsTakenAsGiven",
                [](IQuenVantrel* p) { p->SetOutputSize(-720, 576); }, -720, 576}),
    [](const ::testing::TestParamInfo<SizeRow>& info) { return std::string(info.param.pszName); });

TEST_F(RosterTest, VideoFlagStaysOnceAVideoPinWasBuilt) {
  m_Source.AddStream(MakeAudioStream(MakePcmFormat(44100, 2, 16)));
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  EXPECT_FALSE(m_pSplitter->Clock().HasVideo());

  CFakeTimeline video;
  video.AddStream(MakeVideoStream(320, 240, 25.0));
  ASSERT_EQ(S_OK, m_pControl->SetSource(&video));
  EXPECT_TRUE(m_pSplitter->Clock().HasVideo());

  ASSERT_EQ(S_OK, m_pControl->SetSource(&m_Source));
  // The flag is only ever seen to go up here. Binding back to an audio-only source does not clear
  // it, so it can't be read as "the current roster has video".
  EXPECT_TRUE(m_pSplitter->Clock().HasVideo());
  // Checked only after the filter has been bound to another source, when nothing may be left
  // holding this one.
  EXPECT_TRUE(video.VerifyReleases());
}

// ---- the duration and the time limit

struct DurationRow {
  const char* pszName;
  int nMode;
  BOOL bTwoPass;
  // In milliseconds, while llStop is in units of 100 ns: a limit of 5000 gives 50000000. Zero or a
  // negative number means no limit, and a limit at or past the end leaves the timeline's own end.
  int nTimeLimitMs;
  int nTimelineMs;
  LONGLONG llStop;  // GetStopPosition; GetDuration always gives the whole timeline
};

class RosterDuration : public SplitterTest, public ::testing::WithParamInterface<DurationRow> {};

TEST_P(RosterDuration, LimitsTheStopPositionOfExportsOnly) {
  const DurationRow& row = GetParam();
  AddMixedStreams(m_Source);
  m_Source.SetDurationMs(row.nTimelineMs);
  m_pControl->SetTimeLimit(row.nTimeLimitMs);
  // Mode 7 builds pins only with two-pass on, yet its stop position stays unlimited. The mode
  // being Export decides about the limit, and two-pass does not.
  m_pControl->SetTwoPass(row.bTwoPass, 1);
  ASSERT_EQ(S_OK, Bind(row.nMode));

  LONGLONG llStop = 0, llDuration = 0;
  ASSERT_EQ(S_OK, m_pSeeking->GetStopPosition(&llStop));
  ASSERT_EQ(S_OK, m_pSeeking->GetDuration(&llDuration));
  EXPECT_EQ(row.llStop, llStop);
  // Widened before the multiplication: 2000000 * 10000 is 20000000000, far beyond what an int
  // holds.
  EXPECT_EQ(static_cast<LONGLONG>(row.nTimelineMs) * 10000, llDuration);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RosterDuration,
    ::testing::Values(
        DurationRow{"ExportBelowTheTimeline", BuildMode::Export, FALSE, 5000, 10000, 50000000},
        DurationRow{"ExportTwoPass", BuildMode::Export, TRUE, 5000, 10000, 50000000},
        DurationRow{"PlaybackIgnoresIt", BuildMode::Playback, FALSE, 5000, 10000, 100000000},
        DurationRow{"PreviewIgnoresIt", BuildMode::Preview, FALSE, 5000, 10000, 100000000},
        DurationRow{"OtherModeTwoPassIgnoresIt", 7, TRUE, 5000, 10000, 100000000},
        DurationRow{"ExportAtTheTimelineEnd", BuildMode::Export, FALSE, 10000, 10000, 100000000},
        DurationRow{"ExportBeyondTheTimeline", BuildMode::Export, FALSE, 12000, 10000, 100000000},
        DurationRow{"ExportWithoutLimit", BuildMode::Export, FALSE, 0, 10000, 100000000},
        DurationRow{"ExportNegativeLimit", BuildMode::Export, FALSE, -1, 10000, 100000000},
        DurationRow{"LongTimelineIn64Bits", BuildMode::Playback, FALSE, 0, 2000000,
                    20000000000LL},
        DurationRow{"LongExportLimitIn64Bits", BuildMode::Export, FALSE, 1000000, 2000000,
                    10000000000LL}),
    [](const ::testing::TestParamInfo<DurationRow>& info) {
      return std::string(info.param.pszName);
    });

// ---- binding

TEST_F(RosterTest, NullSourceIsRefusedAndChangesNothing) {
  AddMixedStreams(m_Source);
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  const std::vector<CTessorOutputPin*> before = Pins();
  EXPECT_EQ(E_INVALIDARG, m_pControl->SetSource(NULL));
  // The pointers are compared, not the number of pins, so a roster torn down and built again alike
  // would be noticed.
  EXPECT_EQ(before, Pins());
}

TEST_F(RosterTest, RebindingWhileNotStoppedIsRefused) {
  AddMixedStreams(m_Source);
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  CComRef<CRecordingSink> sink = ConnectSink(1);
  ASSERT_TRUE(sink);
  const std::vector<CTessorOutputPin*> before = Pins();
  CFakeTimeline other;
  other.AddStream(MakeVideoStream(320, 240, 25.0));
  // Differs from the first source's 10 s, so the duration read further down tells which of the two
  // sources is bound.
  other.SetDurationMs(20000);

  // The sink is paused before the filter, so that it is ready to take samples when the filter's
  // worker starts.
  ASSERT_EQ(S_OK, sink->Pause());
  ASSERT_EQ(S_OK, m_pFilter->Pause());
  ASSERT_TRUE(Pin(1)->ThreadExists());
  EXPECT_EQ(VFW_E_NOT_STOPPED, m_pControl->SetSource(&other));
  ASSERT_EQ(S_OK, m_pFilter->Run(0));
  EXPECT_EQ(VFW_E_NOT_STOPPED, m_pControl->SetSource(&other));

  EXPECT_EQ(before, Pins());
  EXPECT_TRUE(Pin(1)->IsConnected());
  // The refusal comes before the new source is touched: not a single call on it is logged.
  EXPECT_TRUE(other.Log().Calls().empty()) << other.Log().Dump();
  LONGLONG llDuration = 0;
  m_pSeeking->GetDuration(&llDuration);
  EXPECT_EQ(100000000, llDuration) << "still bound to the first source";

  // Both sides have to stop before rebinding. A filter that isn't stopped refuses by itself, and a
  // sink that isn't stopped won't give up its connection.
  ASSERT_EQ(S_OK, m_pFilter->Stop());
  ASSERT_EQ(S_OK, sink->Stop());
  EXPECT_EQ(S_OK, m_pControl->SetSource(&other));
  EXPECT_EQ(1, m_pSplitter->GetPinCount());
  CComRef<IPin> pPeer;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, sink->InputPin()->ConnectedTo(&pPeer)) << "disconnected on both sides";
  ASSERT_EQ(S_OK, m_pControl->SetSource(&m_Source));  // let go of the local source
  EXPECT_TRUE(other.VerifyReleases());
}

// A downstream pin that refuses to let go (its filter is not stopped) still points to its peer:
// the roster stays whole, bound to the source it had, and SetSource says why.
TEST_F(RosterTest, RebindingWhileDownstreamRefusesToDisconnectChangesNothing) {
  AddMixedStreams(m_Source);
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  CComRef<CRecordingSink> sink = ConnectSink(1);
  ASSERT_TRUE(sink);
  const std::vector<CTessorOutputPin*> before = Pins();
  CFakeTimeline other;
  other.AddStream(MakeVideoStream(320, 240, 25.0));

  // Only the sink leaves the stopped state. The filter itself stays stopped, so the refusal below
  // has to come from the downstream pin.
  ASSERT_EQ(S_OK, sink->Pause());
  EXPECT_EQ(VFW_E_NOT_STOPPED, m_pControl->SetSource(&other));
  EXPECT_EQ(before, Pins());
  CComRef<IPin> pPeer;
  ASSERT_EQ(S_OK, sink->InputPin()->ConnectedTo(&pPeer));
  // Converted to IPin so that both sides are the same interface pointer; the pin object has
  // several bases, whose addresses may differ.
  EXPECT_EQ(static_cast<IPin*>(Pin(1)), pPeer.Get());
  pPeer.Release();  // a rebuild deletes the pin
  EXPECT_TRUE(Pin(1)->IsConnected());
  EXPECT_TRUE(other.Log().Calls().empty()) << "still bound to the first source";

  ASSERT_EQ(S_OK, sink->Stop());
  EXPECT_EQ(S_OK, m_pControl->SetSource(&other));
  ASSERT_EQ(S_OK, m_pControl->SetSource(&m_Source));  // let go of the local source
  EXPECT_TRUE(other.VerifyReleases());
}

// Pins that share a name keep it, and get ids of their own: the first the plain name, so that
// FindPin finds it as before, the later ones their ordinal.
TEST_F(RosterTest, PinsOfOneNameHaveIdsOfTheirOwn) {
  for (int i = 0; i < 3; ++i) m_Source.AddStream(MakeAudioStream(MakePcmFormat(48000, 2, 16)));
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  ASSERT_EQ(3, m_pSplitter->GetPinCount());
  // The ordinal counts pins of the same name and starts at 2 with the second, since the first has
  // the plain name as its id.
  const wchar_t* const kIds[] = {L"Audio", L"Audio 2", L"Audio 3"};
  for (int i = 0; i < 3; ++i) {
    LPWSTR pId = NULL;
    ASSERT_EQ(S_OK, Pin(i)->QueryId(&pId));
    // An expectation and not an assertion, so that a mismatch still reaches the CoTaskMemFree
    // below. The string from QueryId belongs to the caller.
    EXPECT_STREQ(kIds[i], pId);
    CoTaskMemFree(pId);
    EXPECT_STREQ(L"Audio", Pin(i)->Name());
    CComRef<IPin> pFound;
    ASSERT_EQ(S_OK, m_pFilter->FindPin(kIds[i], &pFound));
    EXPECT_EQ(static_cast<IPin*>(Pin(i)), pFound.Get());
  }
}

// The setters that reach into existing pins walk the roster while another thread rebuilds it,
// the array growing as it fills; the walk never meets a freed array (ThreadSanitizer and
// AddressSanitizer watch this).
TEST_F(RosterTest, SettersRacingARebuildSeeAWholeRoster) {
  // Seven pins are more than the array's first room, so each rebuild also replaces the array while
  // the setters may be walking it.
  AddManyStreams(m_Source);
  ASSERT_EQ(S_OK, Bind(BuildMode::Export));
  std::atomic<bool> bDone{false};
  std::thread setter([&] {
    // Runs until the rebuilds are over, however long they take, and i & 1 switches the two flags
    // between 0 and 1 so that each round writes something new.
    for (int i = 0; !bDone.load(); ++i) {
      m_pControl->SetBackgroundMode(i & 1);
      m_pControl->SetExportSourceMode(i & 1);
      m_pControl->SetWorkerPriority(THREAD_PRIORITY_NORMAL);
    }
  });
  // This must not become an assertion: leaving the test here would destroy a thread that can still
  // be joined, which ends the whole program.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(S_OK, m_pControl->SetSource(&m_Source));
  bDone.store(true);
  setter.join();
}

TEST_F(RosterTest, HostObjectsAreReleasedAsSoonAsTheRosterIsBuilt) {
  AddMixedStreams(m_Source);
  m_Source.SetFace(HostFace::StreamSelect, FaceAnswer::Present);
  ASSERT_EQ(S_OK, Bind(BuildMode::Export));
  // The four streams share one answer. Asking again for each stream would give a count of 4.
  EXPECT_EQ(1, m_Source.Log().Count(vt_test::CallTo(vt_test::HostMethod::QueryInterface)))
      << "the selection face is asked for once";
  // Read while the filter is still bound: neither the selection face nor the source itself is held
  // by a counted reference after the build.
  EXPECT_EQ(0, m_Source.OutstandingReferences());
}

// ---- the roster's room

// What a host reports is a promise, not the room to set aside before any stream is looked at: a
// huge count with a few real streams (or items) asks for no array of that size.
const int kHugeReportedCount = 1 << 16;

struct RoomRow {
  const char* pszName;
  int nMode;
  std::function<void(CFakeTimeline&)> script;
  // Follows from what really exists: three streams that get a pin, or two track items with two
  // pins each, and not from the 65536 reported.
  int nPins;
};

class RosterRoom : public SplitterTest, public ::testing::WithParamInterface<RoomRow> {};

TEST_P(RosterRoom, FollowsThePinsBuiltNotTheCountReported) {
  const RoomRow& row = GetParam();
  row.script(m_Source);
  m_pControl->SetBuildMode(row.nMode);
  // Starts as a failure, so that S_OK below can only come from SetSource.
  HRESULT hr = E_UNEXPECTED;
  size_t cbLargest = 0;
  {
    // The watch covers SetSource and little else. It ends with this block, so arrays asked for by
    // the expectations that follow are not measured.
    CArrayRequestWatch watch;
    // If the program's own operator new[] were not the one in use, the largest request would read
    // 0 and the size check would pass without having measured anything.
    ASSERT_TRUE(watch.Installed());
    hr = m_pControl->SetSource(&m_Source);
    cbLargest = watch.LargestRequest();
  }
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(row.nPins, m_pSplitter->GetPinCount());
  // One byte per reported entry would already be 65536 bytes and fail, whereas room for a handful
  // of pins stays far below that.
  EXPECT_LT(cbLargest, static_cast<size_t>(kHugeReportedCount))
      << "an array of a byte or more per reported entry";
}

INSTANTIATE_TEST_SUITE_P(
    HugeCounts, RosterRoom,
    ::testing::Values(RoomRow{"StreamCount", BuildMode::Playback,
                              [](CFakeTimeline& s) {
                                AddMixedStreams(s);
                                s.SetReportedStreamCount(kHugeReportedCount);
                              },
                              3},
                      RoomRow{"TrackItemCount", BuildMode::Track,
                              [](CFakeTimeline& s) {
                                s.SetFace(HostFace::TrackCollection, FaceAnswer::Present);
                                s.AddTrackItem(0);
                                s.AddTrackItem(0);
                                s.SetReportedTrackItemCount(kHugeReportedCount);
                              },
                              4}),
    [](const ::testing::TestParamInfo<RoomRow>& info) { return std::string(info.param.pszName); });

// Every array the build asks for is refused in turn. SetSource then builds the roster (a pin that
// could not be made whole is left out, as ever) or fails with E_OUTOFMEMORY, the roster empty and
// the duration as it was; no pin, array or host object is lost on the way (the fixture, the
// sanitizers and memcheck watch that).
TEST_F(RosterTest, RefusedArrayLeavesAWholeRosterOrNone) {
  AddManyStreams(m_Source);
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  int nOutOfMemory = 0;
  // Round n lets n nothrow array requests pass and refuses the next one. A build that makes N
  // requests is thus tried N times with a refusal, and once more with none, which ends the loop.
  for (int cSkip = 0;; ++cSkip) {
    SCOPED_TRACE(cSkip);
    ASSERT_LT(cSkip, 1000) << "a build that never stops asking for arrays";
    // Longer by 1 ms each round, so it never equals the value left by an earlier round. An
    // unchanged stop position then proves that a failed build did not set the duration.
    const int nDurationMs = 20000 + cSkip;  // what this build would set
    m_Source.SetDurationMs(nDurationMs);
    LONGLONG llStopBefore = 0, llStop = 0;
    m_pSeeking->GetStopPosition(&llStopBefore);
    HRESULT hr = E_UNEXPECTED;
    bool bRefused = false;
    {
      CArrayRequestWatch watch(cSkip);
      ASSERT_TRUE(watch.Installed());
      hr = m_pControl->SetSource(&m_Source);
      bRefused = watch.Refused();
    }
    m_pSeeking->GetStopPosition(&llStop);
    const std::vector<int> streams = StreamsOf(Pins());
    // No refusal means that the build needed no more than cSkip arrays. It must then be complete,
    // in spite of the failed rounds before it.
    if (!bRefused) {
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(kManyStreamsPins, streams);
      break;
    }
    if (hr == E_OUTOFMEMORY) {
      ++nOutOfMemory;
      // The previous roster is not brought back: after a failed build there are no pins, while the
      // stop position is still the old one.
      EXPECT_EQ(0, m_pSplitter->GetPinCount());
      EXPECT_EQ(llStopBefore, llStop);
      continue;
    }
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(nDurationMs * 10000LL, llStop);
    // Six or seven pins are accepted, because a refused array need not cost a pin.
    EXPECT_GE(streams.size() + 1, kManyStreamsPins.size()) << "one refusal, one pin at most";
    // std::includes goes through both lists once in ascending order, so a stream that isn't in
    // kManyStreamsPins makes it fail.
    EXPECT_TRUE(std::includes(kManyStreamsPins.begin(), kManyStreamsPins.end(), streams.begin(),
                              streams.end()))
        << "the pins built keep their streams' order";
  }
  // Without this the loop could pass with just pins left out, and the path that returns
  // E_OUTOFMEMORY would go untested.
  EXPECT_GT(nOutOfMemory, 0) << "no refusal reached the roster's own array";
}
