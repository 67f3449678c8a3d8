// IMediaSeeking: SetPositions' positioning rules and the broadcast they start, and the table of
// the other methods.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include "tests/filter/splitter_fixture.h"
#include "tests/support/test_timeouts.h"

using vt_test::MakeVideoStream;

namespace {

// Exercises the filter's seeking from outside: what a SetPositions request does to the clock,
// which calls it sends to the pins and in what order, and what the read methods answer. A test
// adds streams to the fake source, binds the filter, makes its calls, then reads the clock and the
// pins' seek logs, which BroadcastLog merges into one ordered list. The later tests send the same
// requests through interfaces queried from the output pins, where one request arriving by several
// paths has to count as a single seek; SeeksOf takes that count from the merged log. A pin's log
// grows over its whole life, so a count includes the earlier seeks of the same test.
const LONGLONG kSecond = 10000000;
// Times are in 100 ns units, so the timeline is 100,000,000 units long, or 10 s.
const LONGLONG kTimeline = 10 * kSecond;  // the fake's default 10000 ms

// Every seek call the roster's pins received, in the order they came.
struct LoggedCall {
  // Index into the vector given to BroadcastLog. A pin without a log is skipped but keeps its
  // index, so the numbers still match Pins().
  int nPin;
  PinSeekCall call;
};

// Gathers each pin's calls, then sorts them by sequence number to recover the order across pins.
// The sequence is shared by the whole process, so just the relative order of the numbers has
// meaning here, not their values.
std::vector<LoggedCall> BroadcastLog(const std::vector<CTessorOutputPin*>& pins) {
  std::vector<LoggedCall> log;
  for (size_t i = 0; i < pins.size(); ++i) {
    const CSeekLog* pLog = SeekLogOf(pins[i]);
    if (pLog == NULL) continue;
    for (const PinSeekCall& call : pLog->Calls()) {
      log.push_back(LoggedCall{static_cast<int>(i), call});
    }
  }
  std::sort(log.begin(), log.end(), [](const LoggedCall& a, const LoggedCall& b) {
    return a.call.nSequence < b.call.nSequence;
  });
  return log;
}

// Turns a log into text for failure messages. The start time is printed for every kind of call;
// for the flush calls it is merely the 0 that Record fills in by default.
std::string Describe(const std::vector<LoggedCall>& log) {
  // Indexed by PinSeekCall::Kind, so the names must stay in the order of that enum.
  static const char* const kNames[] = {"BeginFlush", "StartPosition", "EndFlush", "NewSegment"};
  std::string s;
  for (const LoggedCall& entry : log) {
    s += "pin " + std::to_string(entry.nPin) + " " + kNames[entry.call.kind] + "(" +
         std::to_string(entry.call.rtStart) + ") ";
  }
  return s;
}

}  // namespace

// Adds to the fixture the common starting point of the positioning tests. An ASSERT that fails
// inside the helper leaves the helper but not the test that called it.
class SeekingTest : public SplitterTest {
 protected:
  // One video pin (its seek log shows the broadcast), not connected, at 3 s of a 10 s timeline.
  void BindOneVideoPin() {
    m_Source.AddStream(MakeVideoStream(320, 240, 25.0));
    ASSERT_EQ(S_OK, Bind(BuildMode::Preview));
    // Moves the position without a seek: the segment start stays 0 and no call is logged. The
    // tests can therefore tell a seek to 3 s from no seek at all.
    MovePositionAsAWorkerWould(3 * kSecond);
  }
};

// ---- SetPositions

struct PositionsRow {
  // One SetPositions call on a filter at 3 s of 10 s, with what it must lead to. A value whose
  // pointer is not given is still checked for being unchanged.
  const char* pszName;
  BOOL bCurrent;  // the current pointer is given
  LONGLONG llCurrent;
  DWORD dwCurrentFlags;
  BOOL bStop;
  LONGLONG llStop;
  DWORD dwStopFlags;
  // Asks for a seek even when nothing would move. It does not make a seek out of a request with no
  // positioning: BothPointersNull and BothFlagWordsZero set it and still expect none.
  BOOL bForceSeek;
  BOOL bSeeks;
  // The clock position expected after the call. When bSeeks is set it is also the start of the new
  // segment.
  LONGLONG llNewCurrent;
};

class SeekingPositions : public SeekingTest, public ::testing::WithParamInterface<PositionsRow> {};

// A seek is expected when the computed current position differs from 3 s, when the computed stop
// differs from 10 s, or when a positioned request is forced. RelativeStopBack gives 10 s - 1 s = 9
// s, which is not the end, so the filter seeks to where it already stands. Stop flags of exactly
// SeekToKeyFrame also bring a seek, even without a stop pointer, whereas the same flag on the
// current position does not.
TEST_P(SeekingPositions, SeeksOnlyWhenSomethingMoves) {
  const PositionsRow& row = GetParam();
  BindOneVideoPin();
  m_pControl->SetForceSeek(row.bForceSeek);
  // Copies, because SetPositions takes pointers to non-const values and the row is needed
  // unchanged to compare with afterwards.
  LONGLONG llCurrent = row.llCurrent, llStop = row.llStop;

  EXPECT_EQ(S_OK, m_pSeeking->SetPositions(row.bCurrent ? &llCurrent : NULL, row.dwCurrentFlags,
                                           row.bStop ? &llStop : NULL, row.dwStopFlags));

  EXPECT_EQ(row.llNewCurrent, m_pSplitter->Clock().Position());
  // The position alone cannot show a seek to the same place. AbsoluteCurrentUnchangedForced and
  // AbsoluteCurrentUnchanged both end at 3 s, but the first has its segment start at 3 s and the
  // second at 0.
  EXPECT_EQ(row.bSeeks ? row.llNewCurrent : 0, m_pSplitter->Clock().SegmentStart());
  EXPECT_EQ(row.llCurrent, llCurrent) << "times are never written back";
  EXPECT_EQ(row.llStop, llStop);
  LONGLONG llFilterStop = 0;
  m_pSeeking->GetStopPosition(&llFilterStop);
  EXPECT_EQ(kTimeline, llFilterStop) << "the computed stop only decides whether to seek";

  // The pin is not connected: flush and segment, but no start position.
  const std::vector<LoggedCall> log = BroadcastLog(Pins());
  if (!row.bSeeks) {
    EXPECT_TRUE(log.empty()) << Describe(log);
    return;
  }
  ASSERT_EQ(3u, log.size()) << Describe(log);
  EXPECT_EQ(PinSeekCall::BeginFlush, log[0].call.kind);
  EXPECT_EQ(PinSeekCall::EndFlush, log[1].call.kind);
  EXPECT_EQ(PinSeekCall::NewSegment, log[2].call.kind);
  EXPECT_EQ(row.llNewCurrent, log[2].call.rtStart);
  // The segment runs to the end of the timeline even when the row asks for a stop at 8 s.
  EXPECT_EQ(kTimeline, log[2].call.rtStop);
  EXPECT_EQ(1.0, log[2].call.dRate);
}

// The positioning kind is a two-bit field, not a set of flags: incremental (3) has the bits of
// both absolute (1) and relative (2). SeekToKeyFrame is a separate bit that can be joined to any
// of them.
const DWORD kNone = AM_SEEKING_NoPositioning, kAbsolute = AM_SEEKING_AbsolutePositioning,
            kRelative = AM_SEEKING_RelativePositioning,
            kIncremental = AM_SEEKING_IncrementalPositioning,
            kKeyFrame = AM_SEEKING_SeekToKeyFrame;

// The filter stands at 3 s of 10 s.
INSTANTIATE_TEST_SUITE_P(
    Rules, SeekingPositions,
    ::testing::Values(
        PositionsRow{"BothPointersNull", FALSE, 0, kAbsolute, FALSE, 0, kAbsolute, TRUE, FALSE,
                     3 * kSecond},
        PositionsRow{"BothFlagWordsZero", TRUE, 5 * kSecond, kNone, TRUE, 8 * kSecond, kNone,
                     TRUE, FALSE, 3 * kSecond},
        PositionsRow{"OnlyReturnTimeAsked", TRUE, 5 * kSecond, AM_SEEKING_ReturnTime, FALSE, 0,
                     kNone, FALSE, FALSE, 3 * kSecond},
        PositionsRow{"AbsoluteCurrent", TRUE, 5 * kSecond, kAbsolute, FALSE, 0, kNone, FALSE,
                     TRUE, 5 * kSecond},
        PositionsRow{"AbsoluteCurrentUnchanged", TRUE, 3 * kSecond, kAbsolute, FALSE, 0, kNone,
                     FALSE, FALSE, 3 * kSecond},
        PositionsRow{"AbsoluteCurrentUnchangedForced", TRUE, 3 * kSecond, kAbsolute, FALSE, 0,
                     kNone, TRUE, TRUE, 3 * kSecond},
        PositionsRow{"RelativeCurrentOneSecondBack", TRUE, -kSecond, kRelative, FALSE, 0, kNone,
                     FALSE, TRUE, 2 * kSecond},
        PositionsRow{"IncrementalCurrent", TRUE, 2 * kSecond, kIncremental, FALSE, 0, kNone,
                     FALSE, TRUE, 5 * kSecond},
        PositionsRow{"CurrentKeyFrameOnly", TRUE, 5 * kSecond, kKeyFrame, FALSE, 0, kNone, FALSE,
                     FALSE, 3 * kSecond},
        PositionsRow{"NoFlushIsIgnored", TRUE, 5 * kSecond, kAbsolute | AM_SEEKING_NoFlush,
                     FALSE, 0, kNone, FALSE, TRUE, 5 * kSecond},
        PositionsRow{"AbsoluteStopMoves", FALSE, 0, kNone, TRUE, 8 * kSecond, kAbsolute, FALSE,
                     TRUE, 3 * kSecond},
        PositionsRow{"AbsoluteStopAtTheEnd", FALSE, 0, kNone, TRUE, kTimeline, kAbsolute, FALSE,
                     FALSE, 3 * kSecond},
        PositionsRow{"RelativeStopZero", FALSE, 0, kNone, TRUE, 0, kRelative, FALSE, FALSE,
                     3 * kSecond},
        PositionsRow{"RelativeStopBack", FALSE, 0, kNone, TRUE, -kSecond, kRelative, FALSE, TRUE,
                     3 * kSecond},
        // Incremental stops count from the current position: 3 s + 7 s is the end.
        PositionsRow{"IncrementalStopToTheEnd", FALSE, 0, kNone, TRUE, 7 * kSecond, kIncremental,
                     FALSE, FALSE, 3 * kSecond},
        PositionsRow{"IncrementalStopShortOfTheEnd", FALSE, 0, kNone, TRUE, 6 * kSecond,
                     kIncremental, FALSE, TRUE, 3 * kSecond},
        PositionsRow{"StopFlagsExactlyKeyFrame", FALSE, 0, kNone, TRUE, 8 * kSecond, kKeyFrame,
                     FALSE, TRUE, 3 * kSecond},
        PositionsRow{"StopKeyFrameWithAbsoluteEnd", FALSE, 0, kNone, TRUE, kTimeline,
                     kAbsolute | kKeyFrame, FALSE, FALSE, 3 * kSecond},
        PositionsRow{"StopFlagsKeyFrameWithoutStopPointer", TRUE, 3 * kSecond, kAbsolute, FALSE,
                     0, kKeyFrame, FALSE, TRUE, 3 * kSecond}),
    [](const ::testing::TestParamInfo<PositionsRow>& info) {
      // The name becomes part of the test's name, so it has to be unique in the suite and made of
      // letters, digits and underscores.
      return std::string(info.param.pszName);
    });

// With nothing bound the request is answered S_FALSE, a success code, and the clock keeps its
// zeros. Forcing is switched on to show that it does not get past the missing source.
TEST_F(SeekingTest, WithoutSourceNothingMoves) {
  LONGLONG llCurrent = 5 * kSecond;
  m_pControl->SetForceSeek(TRUE);
  EXPECT_EQ(S_FALSE, m_pSeeking->SetPositions(&llCurrent, kAbsolute, NULL, kNone));
  EXPECT_EQ(0, m_pSplitter->Clock().Position());
  EXPECT_EQ(0, m_pSplitter->Clock().SegmentStart());
}

// The broadcast runs in phases across the roster, not pin by pin: every pin begins its flush
// before any start position is set, and every pin ends its flush before the first new segment. Pin
// 1 alone is connected, so it alone gets a start position, between the two flush phases.
TEST_F(SeekingTest, BroadcastGoesToEveryPinInOrderAndStartsOnlyConnectedOnes) {
  m_Source.AddStream(MakeVideoStream(320, 240, 25.0));
  m_Source.AddStream(MakeVideoStream(640, 360, 30.0));
  ASSERT_EQ(S_OK, Bind(BuildMode::Preview));
  ASSERT_TRUE(ConnectSink(1));

  LONGLONG llCurrent = 4 * kSecond;
  ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&llCurrent, kAbsolute, NULL, kNone));

  const std::vector<LoggedCall> log = BroadcastLog(Pins());
  struct Expected {
    int nPin;
    PinSeekCall::Kind kind;
  };
  const Expected expected[] = {
      {0, PinSeekCall::BeginFlush},    {1, PinSeekCall::BeginFlush},
      {1, PinSeekCall::StartPosition}, {0, PinSeekCall::EndFlush},
      {1, PinSeekCall::EndFlush},      {0, PinSeekCall::NewSegment},
      {1, PinSeekCall::NewSegment}};
  // Must be an ASSERT: the loop below indexes expected by the length of the log, so a longer log
  // would read past the array.
  ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), log.size()) << Describe(log);
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(expected[i].nPin, log[i].nPin) << Describe(log);
    EXPECT_EQ(expected[i].kind, log[i].call.kind) << Describe(log);
  }
  // Entry 2 is pin 1's StartPosition, the call that hands the new position to the connected pin.
  EXPECT_EQ(4 * kSecond, log[2].call.rtStart);
}

// Follows a seek past the pin to the connected sink while the filter is paused, so that what is
// checked is what downstream receives and not just what the pin was told.
TEST_F(SeekingTest, SeekOfAnActivePinReachesDownstreamInOrder) {
  m_Source.AddStream(MakeVideoStream(320, 240, 25.0));
  ASSERT_EQ(S_OK, Bind(BuildMode::Preview));
  CComRef<CRecordingSink> sink = ConnectSink(0);
  ASSERT_TRUE(sink);
  // The sink is paused first, so that it is ready for samples before the filter starts its worker.
  ASSERT_EQ(S_OK, sink->Pause());
  ASSERT_EQ(S_OK, m_pFilter->Pause());
  // Waiting for the end makes sure the run's own segment and samples were recorded before the
  // seek, so the two segments cannot change places in the list.
  ASSERT_TRUE(sink->Recorder().WaitForEndOfStream()) << "the worker runs to the end";

  LONGLONG llCurrent = 6 * kSecond;
  ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&llCurrent, kAbsolute, NULL, kNone));

  std::vector<SinkEvent> events = sink->Recorder().Events();
  std::vector<SinkEventKind> kinds;
  for (const SinkEvent& event : events) {
    // The worker's samples and ends come and go around the seek; the seek's own calls count.
    if (event.eKind != SinkEventKind::EndOfStream && event.eKind != SinkEventKind::Sample) {
      kinds.push_back(event.eKind);
    }
  }
  // The run's own segment first, from the start of the timeline; then the seek's.
  const std::vector<SinkEventKind> expected = {SinkEventKind::NewSegment,
                                               SinkEventKind::BeginFlush, SinkEventKind::EndFlush,
                                               SinkEventKind::NewSegment};
  EXPECT_EQ(expected, kinds);
  std::vector<SinkEvent> segments;
  std::copy_if(events.begin(), events.end(), std::back_inserter(segments),
               [](const SinkEvent& event) { return event.eKind == SinkEventKind::NewSegment; });
  // The two entries are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(2u, segments.size());
  EXPECT_EQ(0, segments[0].rtSegmentStart);
  // The seek's segment starts at the requested 6 s, while its stop and rate are the same as those
  // of the first run.
  EXPECT_EQ(6 * kSecond, segments[1].rtSegmentStart);
  for (const SinkEvent& segment : segments) {
    EXPECT_EQ(kTimeline, segment.rtSegmentStop);
    EXPECT_EQ(1.0, segment.dSegmentRate);
  }
  EXPECT_TRUE(sink->Recorder().Violations().empty());
}

// ---- the rest of the table

TEST_F(SeekingTest, CapabilitiesLeaveOutTheCurrentPosition) {
  DWORD dwCaps = 0;
  ASSERT_EQ(S_OK, m_pSeeking->GetCapabilities(&dwCaps));
  // 0x37 has all the bits up to 0x20 except 0x08, which is AM_SEEKING_CanGetCurrentPos. This
  // agrees with GetCurrentPosition, which answers E_NOTIMPL.
  EXPECT_EQ(0x37u, dwCaps);

  // S_OK needs every asked bit to be present; one missing bit gives S_FALSE, even beside the full
  // 0x37. Asking for nothing is satisfied trivially.
  struct {
    DWORD dwAsked;
    HRESULT hr;
  } const cases[] = {
      {0, S_OK},
      {AM_SEEKING_CanSeekAbsolute, S_OK},
      {0x37, S_OK},
      {AM_SEEKING_CanGetCurrentPos, S_FALSE},
      {0x37 | AM_SEEKING_CanGetCurrentPos, S_FALSE},
      {AM_SEEKING_CanPlayBackwards, S_FALSE},
  };
  for (const auto& c : cases) {
    DWORD dwAsked = c.dwAsked;
    EXPECT_EQ(c.hr, m_pSeeking->CheckCapabilities(&dwAsked)) << c.dwAsked;
    EXPECT_EQ(c.dwAsked, dwAsked) << "the argument is not rewritten";
  }
}

TEST_F(SeekingTest, MediaTimeIsTheOnlyFormat) {
  GUID format = GUID_NULL;
  ASSERT_EQ(S_OK, m_pSeeking->QueryPreferredFormat(&format));
  EXPECT_TRUE(IsEqualGUID(TIME_FORMAT_MEDIA_TIME, format));
  // Cleared again, since the value left by QueryPreferredFormat would satisfy the next check even
  // if GetTimeFormat wrote nothing.
  format = GUID_NULL;
  ASSERT_EQ(S_OK, m_pSeeking->GetTimeFormat(&format));
  EXPECT_TRUE(IsEqualGUID(TIME_FORMAT_MEDIA_TIME, format));

  // With a single format, being supported and being in use are the same question, so one column
  // serves both calls. Setting any other format is an error, not S_FALSE.
  struct {
    const GUID* pFormat;
    HRESULT hrSupported, hrSet;
  } const cases[] = {
      {&TIME_FORMAT_MEDIA_TIME, S_OK, S_OK},
      {&TIME_FORMAT_FRAME, S_FALSE, E_INVALIDARG},
      {&TIME_FORMAT_SAMPLE, S_FALSE, E_INVALIDARG},
      {&TIME_FORMAT_NONE, S_FALSE, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.hrSupported, m_pSeeking->IsFormatSupported(c.pFormat));
    EXPECT_EQ(c.hrSupported, m_pSeeking->IsUsingTimeFormat(c.pFormat));
    EXPECT_EQ(c.hrSet, m_pSeeking->SetTimeFormat(c.pFormat));
  }
}

// A NULL format stands for the current one, which is media time, so the four accepted pairs all
// copy the value unchanged. If either side names another format the call fails.
TEST_F(SeekingTest, ConvertTimeFormatCopiesMediaTime) {
  struct {
    const GUID* pTarget;
    const GUID* pSource;
    HRESULT hr;
  } const cases[] = {
      {NULL, NULL, S_OK},
      {&TIME_FORMAT_MEDIA_TIME, NULL, S_OK},
      {NULL, &TIME_FORMAT_MEDIA_TIME, S_OK},
      {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_MEDIA_TIME, S_OK},
      {&TIME_FORMAT_FRAME, NULL, E_INVALIDARG},
      {NULL, &TIME_FORMAT_FRAME, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    LONGLONG llTarget = -1;
    EXPECT_EQ(c.hr, m_pSeeking->ConvertTimeFormat(&llTarget, c.pTarget, 1234, c.pSource));
    // The target starts at -1, so a refused conversion is also seen to leave the output alone.
    EXPECT_EQ(SUCCEEDED(c.hr) ? 1234 : -1, llTarget);
  }
  EXPECT_EQ(E_POINTER, m_pSeeking->ConvertTimeFormat(NULL, NULL, 1234, NULL));
}

TEST_F(SeekingTest, NullOutPointersAreRefused) {
  // The lambdas copy this raw pointer. It stays valid because m_pSeeking holds its reference for
  // the whole test.
  IMediaSeeking* p = m_pSeeking.Get();
  const std::function<HRESULT()> calls[] = {
      [p] { return p->GetCapabilities(NULL); },   [p] { return p->CheckCapabilities(NULL); },
      [p] { return p->IsFormatSupported(NULL); }, [p] { return p->QueryPreferredFormat(NULL); },
      [p] { return p->GetTimeFormat(NULL); },     [p] { return p->IsUsingTimeFormat(NULL); },
      [p] { return p->SetTimeFormat(NULL); },     [p] { return p->GetDuration(NULL); },
      [p] { return p->GetStopPosition(NULL); },   [p] { return p->GetRate(NULL); },
      [p] { return p->GetPreroll(NULL); },
  };
  for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); ++i) {
    EXPECT_EQ(E_POINTER, calls[i]()) << "call " << i;
  }
  // Where NULL means "not given".
  EXPECT_EQ(S_OK, p->GetPositions(NULL, NULL));
  EXPECT_EQ(S_OK, p->GetAvailable(NULL, NULL));
}

// Setting the rate is refused even for 1.0, the rate already in force, so a caller cannot take the
// failure to mean that the value was out of range.
TEST_F(SeekingTest, RateIsFixedAndThereIsNoPreroll) {
  EXPECT_EQ(E_FAIL, m_pSeeking->SetRate(1.0));
  EXPECT_EQ(E_FAIL, m_pSeeking->SetRate(2.0));
  double dRate = 0.0;
  ASSERT_EQ(S_OK, m_pSeeking->GetRate(&dRate));
  EXPECT_EQ(1.0, dRate);
  LONGLONG llPreroll = -1;
  ASSERT_EQ(S_OK, m_pSeeking->GetPreroll(&llPreroll));
  EXPECT_EQ(0, llPreroll);
  LONGLONG llCurrent = -1;
  EXPECT_EQ(E_NOTIMPL, m_pSeeking->GetCurrentPosition(&llCurrent));
}

TEST_F(SeekingTest, DurationsComeFromTheHost) {
  // Nothing bound: zeros.
  LONGLONG llDuration = -1, llCurrent = -1, llStop = -1, llEarliest = -1, llLatest = -1;
  ASSERT_EQ(S_OK, m_pSeeking->GetDuration(&llDuration));
  ASSERT_EQ(S_OK, m_pSeeking->GetPositions(&llCurrent, &llStop));
  ASSERT_EQ(S_OK, m_pSeeking->GetAvailable(&llEarliest, &llLatest));
  EXPECT_EQ(0, llDuration);
  EXPECT_EQ(0, llCurrent);
  EXPECT_EQ(0, llStop);
  EXPECT_EQ(0, llEarliest);
  EXPECT_EQ(0, llLatest);

  // Bound: the host is asked every time, and the current position is not reported.
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  // The duration is changed after Bind, so a value cached while binding would still read 10 s.
  // 20000 ms must come back as 200,000,000 units.
  m_Source.SetDurationMs(20000);
  llCurrent = -1;
  ASSERT_EQ(S_OK, m_pSeeking->GetDuration(&llDuration));
  ASSERT_EQ(S_OK, m_pSeeking->GetPositions(&llCurrent, &llStop));
  ASSERT_EQ(S_OK, m_pSeeking->GetAvailable(&llEarliest, &llLatest));
  EXPECT_EQ(20 * kSecond, llDuration);
  // Still -1: GetPositions succeeds but does not write the current position.
  EXPECT_EQ(-1, llCurrent);
  EXPECT_EQ(20 * kSecond, llStop);
  EXPECT_EQ(0, llEarliest);
  EXPECT_EQ(20 * kSecond, llLatest);

  // A failing host leaves 0.
  m_Source.FailDuration(E_FAIL);
  // The variables still hold 20 s from the calls above, so the zeros checked below must have been
  // written. The host's failure is not passed on; each call still answers S_OK.
  ASSERT_EQ(S_OK, m_pSeeking->GetDuration(&llDuration));
  ASSERT_EQ(S_OK, m_pSeeking->GetPositions(&llCurrent, &llStop));
  ASSERT_EQ(S_OK, m_pSeeking->GetAvailable(&llEarliest, &llLatest));
  EXPECT_EQ(0, llDuration);
  EXPECT_EQ(0, llStop);
  EXPECT_EQ(0, llLatest);
}

// ---- through the pins: every output pin answers IMediaSeeking and IMediaPosition with the
// filter's seeking, as a renderer's pass-through asks it

namespace {

// Asks an object for one interface and returns it in a reference holder. It uses EXPECT because an
// ASSERT cannot stand in a function that returns a value; callers that depend on the result test
// it themselves.
template <class T>
CComRef<T> Query(IUnknown* pUnknown, REFIID riid) {
  CComRef<T> face;
  EXPECT_EQ(S_OK, pUnknown->QueryInterface(riid, reinterpret_cast<void**>(&face)));
  return face;
}

// How many seeks the pins were told of: each seek begins one flush on every pin.
size_t SeeksOf(const std::vector<LoggedCall>& log, size_t nPins) {
  size_t nFlushes = 0;
  for (const LoggedCall& entry : log) nFlushes += entry.call.kind == PinSeekCall::BeginFlush;
  return nFlushes / nPins;
}

}  // namespace

// Holds each pin's seeking interface beside the filter's, so that one request can be sent by any
// path.
class PinSeekingTest : public SeekingTest {
 protected:
  // An audio and a video pin of a 10 s timeline, the filter at 3 s.
  void BindTwoPins() {
    m_Source.AddStream(vt_test::MakeAudioStream(vt_test::MakePcmFormat(48000, 2, 16)));
    m_Source.AddStream(MakeVideoStream(320, 240, 25.0));
    ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
    MovePositionAsAWorkerWould(3 * kSecond);
    for (CTessorOutputPin* pPin : Pins()) {
      // Going through IPin names the IUnknown to query. Pushing in roster order keeps the index
      // equal to the pin number that Path takes.
      m_PinSeeking.push_back(Query<IMediaSeeking>(static_cast<IPin*>(pPin), IID_IMediaSeeking));
    }
  }

  // Path -1 is the filter itself, n >= 0 the pin n.
  IMediaSeeking* Path(int n) { return n < 0 ? m_pSeeking.Get() : m_PinSeeking[n].Get(); }

  // Empty until BindTwoPins runs, so Path must not be given a pin number earlier. The references
  // belong to the current roster's pins and are to be dropped before another Bind.
  std::vector<CComRef<IMediaSeeking>> m_PinSeeking;
};

// COM requires that interfaces of one object lead to each other. Had a pin handed out the filter's
// own interface, asking that for IPin would not lead back to the pin.
TEST_F(PinSeekingTest, EveryPinAnswersBothFacesAsItself) {
  m_Source.SetFace(vt_test::HostFace::TrackCollection, vt_test::FaceAnswer::Present);
  m_Source.AddTrackItem(0);
  struct {
    const char* pszMode;
    int nMode;
  } const kModes[] = {{"Playback", BuildMode::Playback}, {"Track", BuildMode::Track}};
  m_Source.AddStream(vt_test::MakeAudioStream(vt_test::MakePcmFormat(48000, 2, 16)));
  m_Source.AddStream(MakeVideoStream(320, 240, 25.0));
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.pszMode);
    ASSERT_EQ(S_OK, Bind(mode.nMode));
    ASSERT_FALSE(Pins().empty());
    for (CTessorOutputPin* pPin : Pins()) {
      // These references end with each pass of the loop, before the next Bind replaces the pins
      // they belong to.
      CComRef<IMediaSeeking> seeking = Query<IMediaSeeking>(static_cast<IPin*>(pPin), IID_IMediaSeeking);
      CComRef<IMediaPosition> position = Query<IMediaPosition>(static_cast<IPin*>(pPin), IID_IMediaPosition);
      ASSERT_TRUE(seeking && position);
      // One object: each face leads back to the pin, and the filter's seeking is not the pin's.
      CComRef<IPin> fromSeeking = Query<IPin>(seeking.Get(), IID_IPin);
      CComRef<IPin> fromPosition = Query<IPin>(position.Get(), IID_IPin);
      EXPECT_EQ(static_cast<IPin*>(pPin), fromSeeking.Get());
      EXPECT_EQ(static_cast<IPin*>(pPin), fromPosition.Get());
      EXPECT_NE(m_pSeeking.Get(), seeking.Get());
    }
  }
}

// Runs the same reads on the filter and on both pins and expects equal answers, errors included,
// so a pin can neither add a capability nor hide a refusal.
TEST_F(PinSeekingTest, EveryReadThroughAPinIsTheFiltersOwn) {
  BindTwoPins();
  // The limit of 4000 ms would show up as a stop of 4 s; the stop read below must still be 10 s.
  m_pControl->SetTimeLimit(4000);  // only Export limits the stop; Playback reads the timeline
  for (int nPath : {-1, 0, 1}) {
    SCOPED_TRACE("path " + std::to_string(nPath));
    IMediaSeeking* pSeeking = Path(nPath);
    // The outputs checked below start at values other than the expected ones, so a call that
    // succeeds without writing is noticed.
    DWORD dwCaps = 0, dwAsked = AM_SEEKING_CanGetCurrentPos;
    LONGLONG llDuration = 0, llStop = 0, llCurrent = -1, llEarliest = -1, llLatest = 0,
             llPreroll = -1, llConverted = 0;
    double dRate = 0.0;
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, pSeeking->GetCapabilities(&dwCaps));
    EXPECT_EQ(0x37u, dwCaps);
    EXPECT_EQ(S_FALSE, pSeeking->CheckCapabilities(&dwAsked));
    EXPECT_EQ(S_OK, pSeeking->GetDuration(&llDuration));
    EXPECT_EQ(kTimeline, llDuration);
    EXPECT_EQ(S_OK, pSeeking->GetStopPosition(&llStop));
    EXPECT_EQ(kTimeline, llStop);
    EXPECT_EQ(E_NOTIMPL, pSeeking->GetCurrentPosition(&llCurrent));
    EXPECT_EQ(S_OK, pSeeking->GetAvailable(&llEarliest, &llLatest));
    EXPECT_EQ(0, llEarliest);
    EXPECT_EQ(kTimeline, llLatest);
    EXPECT_EQ(S_OK, pSeeking->GetRate(&dRate));
    EXPECT_EQ(1.0, dRate);
    EXPECT_EQ(E_FAIL, pSeeking->SetRate(2.0));
    EXPECT_EQ(S_OK, pSeeking->GetPreroll(&llPreroll));
    EXPECT_EQ(0, llPreroll);
    EXPECT_EQ(S_OK, pSeeking->GetTimeFormat(&format));
    EXPECT_TRUE(IsEqualGUID(TIME_FORMAT_MEDIA_TIME, format));
    EXPECT_EQ(S_FALSE, pSeeking->IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_INVALIDARG, pSeeking->SetTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_OK, pSeeking->ConvertTimeFormat(&llConverted, NULL, 123, NULL));
    EXPECT_EQ(123, llConverted);
    EXPECT_EQ(E_POINTER, pSeeking->GetDuration(NULL));
  }
}

// The paths one request takes, and how many seeks of the filter that must be.
struct SeekPathsRow {
  // One request sent over several paths in turn, starting from 3 s.
  const char* pszName;
  std::vector<int> paths;  // -1 the filter, n the pin n
  // When not empty it needs one entry for each path, since both vectors are read with the same
  // index.
  std::vector<LONGLONG> currents;  // absolute, one per call; a relative -1 s when empty
  BOOL bForceSeek;
  // Counts broadcasts, not calls: a repeat of the same request by a path that has not yet brought
  // it adds nothing.
  size_t nSeeks;
  LONGLONG llEndsAt;
};

class PinSeekingPaths : public PinSeekingTest,
                        public ::testing::WithParamInterface<SeekPathsRow> {};

// The same request by a new path belongs to the seek already made, while a path that brings it
// again starts another. For paths 0, 1, 0, 1 to 5 s, forced, the third call is pin 0's second, so
// it seeks and the fourth joins it: two seeks. RelativeMovesOnce must end at 3 s - 1 s = 2 s;
// applying both calls would give 1 s. A different target is a seek of its own, as in TwoPlaces.
TEST_P(PinSeekingPaths, OneSeekOfTheGraphIsOneSeekOfTheFilter) {
  const SeekPathsRow& row = GetParam();
  BindTwoPins();
  m_pControl->SetForceSeek(row.bForceSeek);
  for (size_t i = 0; i < row.paths.size(); ++i) {
    LONGLONG llCurrent = row.currents.empty() ? -kSecond : row.currents[i];
    const DWORD dwFlags = row.currents.empty() ? kRelative : kAbsolute;
    // A call that joins an earlier seek also answers S_OK, so the caller cannot tell it from one
    // that sought.
    EXPECT_EQ(S_OK, Path(row.paths[i])->SetPositions(&llCurrent, dwFlags, NULL, kNone)) << i;
  }
  const std::vector<LoggedCall> log = BroadcastLog(Pins());
  EXPECT_EQ(row.nSeeks, SeeksOf(log, 2)) << Describe(log);
  EXPECT_EQ(row.llEndsAt, m_pSplitter->Clock().Position());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PinSeekingPaths,
    ::testing::Values(
        // Wine's graph manager asks the filter; every renderer's pass-through asks its pin.
        SeekPathsRow{"FilterThenEveryPin", {-1, 0, 1}, {5 * kSecond, 5 * kSecond, 5 * kSecond},
                     FALSE, 1, 5 * kSecond},
        // Windows' asks every renderer only.
        SeekPathsRow{"EveryPin", {1, 0}, {5 * kSecond, 5 * kSecond}, FALSE, 1, 5 * kSecond},
        SeekPathsRow{"EveryPinForced", {0, 1}, {3 * kSecond, 3 * kSecond}, TRUE, 1, 3 * kSecond},
        SeekPathsRow{"RelativeMovesOnce", {0, 1}, {}, FALSE, 1, 2 * kSecond},
        SeekPathsRow{"TwoGraphSeeksToOnePlace", {0, 1, 0, 1},
                     {5 * kSecond, 5 * kSecond, 5 * kSecond, 5 * kSecond}, TRUE, 2, 5 * kSecond},
        SeekPathsRow{"OnePathTwiceForced", {0, 0}, {5 * kSecond, 5 * kSecond}, TRUE, 2,
                     5 * kSecond},
        SeekPathsRow{"TheFilterTwiceForced", {-1, -1}, {5 * kSecond, 5 * kSecond}, TRUE, 2,
                     5 * kSecond},
        SeekPathsRow{"TwoPlaces", {0, 1}, {5 * kSecond, 6 * kSecond}, FALSE, 2, 6 * kSecond}),
    [](const ::testing::TestParamInfo<SeekPathsRow>& info) {
      return std::string(info.param.pszName);
    });

// A value without positioning bits is no part of the request: paths that leave different values
// there (Wine's graph manager hands over a stop with no positioning) bring the same seek.
TEST_F(PinSeekingTest, AValueWithoutPositioningIsNoPartOfTheRequest) {
  BindTwoPins();
  // Without forcing, the second and third calls would find the filter already at 5 s and bring no
  // seek for that reason alone, and the count would prove nothing about the ignored stops.
  m_pControl->SetForceSeek(TRUE);
  LONGLONG llCurrent = 5 * kSecond;
  LONGLONG llStops[] = {0, 123456789, -1};
  // Index nPath + 1 pairs the filter (-1) with stop 0, pin 0 with 123456789 and pin 1 with -1.
  for (int nPath : {-1, 0, 1}) {
    ASSERT_EQ(S_OK,
              Path(nPath)->SetPositions(&llCurrent, kAbsolute, &llStops[nPath + 1], kNone));
  }
  EXPECT_EQ(1u, SeeksOf(BroadcastLog(Pins()), 2));
}

// The seek a roster's pins brought is forgotten with them: a new roster's first request is a
// seek, whichever path brings it (a new pin may even be built where an old one lived).
TEST_F(PinSeekingTest, ANewRosterKnowsNoPathOfTheOld) {
  // Both old pins bring the request, but the filter's own path does not. If the memory outlived
  // the roster, the same request by the filter would pass for a third path of the old seek and be
  // dropped.
  BindTwoPins();
  m_pControl->SetForceSeek(TRUE);
  LONGLONG llCurrent = 5 * kSecond;
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(S_OK, Path(n)->SetPositions(&llCurrent, kAbsolute, NULL, kNone));
  }
  // Releases the references to the old pins before Bind builds new ones.
  m_PinSeeking.clear();
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));

  ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&llCurrent, kAbsolute, NULL, kNone));
  // The new pins start with empty logs, so the count covers just the request made after the second
  // Bind.
  EXPECT_EQ(1u, SeeksOf(BroadcastLog(Pins()), 2));
}

// A renderer reads the seeking of its upstream pin from that pin's worker (the stop position, in
// its EndOfStream), and a state change holds the filter lock while it waits for the worker: no
// read through a pin may wait for that lock.
TEST_F(PinSeekingTest, ReadsThroughAPinDoNotWaitForTheFilterLock) {
  BindTwoPins();
  // Both interfaces are fetched before the lock is taken, so that the reader thread does nothing
  // but the reads under test.
  CComRef<IMediaPosition> position = Query<IMediaPosition>(static_cast<IPin*>(Pin(0)), IID_IMediaPosition);
  ASSERT_TRUE(position);
  IMediaSeeking* const pSeeking = Path(0);
  std::promise<LONGLONG> stopRead;
  std::future<LONGLONG> stop = stopRead.get_future();
  // Declared outside the block so that the join comes after the lock is released. Joining while
  // holding it would hang the test if a read did wait for the lock.
  std::thread reader;
  {
    CAutoLock lock(m_pSplitter->FilterLock());
    // The reads need a thread of their own: the filter lock is a critical section, which the
    // thread that owns it can enter again, so reads made on this thread would pass even if they
    // took the lock.
    reader = std::thread([&] {
      LONGLONG llDuration = 0, llStop = 0, llEarliest = 0, llLatest = 0;
      double dRate = 0;
      REFTIME duration = 0, stopTime = 0;
      pSeeking->GetDuration(&llDuration);
      pSeeking->GetAvailable(&llEarliest, &llLatest);
      pSeeking->GetRate(&dRate);
      position->get_Duration(&duration);
      position->get_StopTime(&stopTime);
      pSeeking->GetStopPosition(&llStop);
      // Set after the last read, so the future becomes ready only if none of the reads was held
      // up.
      stopRead.set_value(llStop);
    });
    // Must not be an ASSERT: returning here would destroy a thread that has not been joined, which
    // ends the process.
    EXPECT_EQ(std::future_status::ready, stop.wait_for(std::chrono::milliseconds(kGenerousWaitMs)))
        << "a read through the pin waited for the filter lock";
  }
  reader.join();
  EXPECT_EQ(kTimeline, stop.get());
}

// The same answers as IMediaSeeking, in seconds as doubles: 100,000,000 units read as 10.0.
// Refusals carry over too, so put_Rate fails even for the current rate.
TEST_F(PinSeekingTest, IMediaPositionIsTheSameSeekingInSeconds) {
  BindTwoPins();
  CComRef<IMediaPosition> position = Query<IMediaPosition>(static_cast<IPin*>(Pin(1)), IID_IMediaPosition);
  ASSERT_TRUE(position);
  REFTIME duration = 0, stop = 0, current = -1, preroll = -1;
  double dRate = 0;
  // The flags and the count start at the opposite of what is expected, so each has to be written.
  LONG bForward = OAFALSE, bBackward = OAFALSE;
  UINT cTypeInfo = 1;
  EXPECT_EQ(S_OK, position->get_Duration(&duration));
  EXPECT_EQ(10.0, duration);
  EXPECT_EQ(S_OK, position->get_StopTime(&stop));
  EXPECT_EQ(10.0, stop);
  EXPECT_EQ(E_NOTIMPL, position->get_CurrentPosition(&current));
  EXPECT_EQ(S_OK, position->get_PrerollTime(&preroll));
  EXPECT_EQ(0.0, preroll);
  EXPECT_EQ(E_NOTIMPL, position->put_PrerollTime(1.0));
  EXPECT_EQ(S_OK, position->get_Rate(&dRate));
  EXPECT_EQ(1.0, dRate);
  EXPECT_EQ(E_FAIL, position->put_Rate(1.0));
  EXPECT_EQ(S_OK, position->CanSeekForward(&bForward));
  EXPECT_EQ(S_OK, position->CanSeekBackward(&bBackward));
  EXPECT_EQ(OATRUE, bForward);
  EXPECT_EQ(OATRUE, bBackward);
  EXPECT_EQ(S_OK, position->GetTypeInfoCount(&cTypeInfo));
  EXPECT_EQ(0u, cTypeInfo);
  EXPECT_EQ(E_POINTER, position->get_Duration(NULL));

  // Times that are no REFERENCE_TIME change nothing.
  for (REFTIME bad : {std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity(), -1e300, 1e12}) {
    // 1e12 s is finite but would be 1e19 units, more than a signed 64-bit value can hold (about
    // 9.2e18). NaN, infinity and the huge negative value have no such representation either.
    EXPECT_EQ(E_INVALIDARG, position->put_CurrentPosition(bad)) << bad;
    EXPECT_EQ(E_INVALIDARG, position->put_StopTime(bad)) << bad;
  }
  // The refused values must not have reached the pins at all, not even as a flush.
  EXPECT_TRUE(BroadcastLog(Pins()).empty());

  // A position is a seek of the filter, to the nearest 100 ns.
  ASSERT_EQ(S_OK, position->put_CurrentPosition(4.25));
  // 4.25 s x 10,000,000 = 42,500,000 units.
  EXPECT_EQ(42500000, m_pSplitter->Clock().Position());
  EXPECT_EQ(1u, SeeksOf(BroadcastLog(Pins()), 2));
  // A stop short of the end re-seeks to where the filter is; the filter's stop stays.
  ASSERT_EQ(S_OK, position->put_StopTime(8.0));
  // 8 s differs from the 10 s end, so a seek is made. The logs still hold the one from
  // put_CurrentPosition, which makes two.
  EXPECT_EQ(2u, SeeksOf(BroadcastLog(Pins()), 2));
  EXPECT_EQ(S_OK, position->get_StopTime(&stop));
  EXPECT_EQ(10.0, stop);
}
