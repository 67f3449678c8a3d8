// CStreamClock: the position the workers move without a lock they share, against a seek's. A
// sample that passed its "still current" test just before a seek began may store its position
// late; the seek must wait for that store and have the last word.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "pins/stream_clock.h"
#include "tests/pins/pin_test_rig.h"

namespace {

const REFERENCE_TIME kSecond = 10000000;

// What a worker's MovePosition finds and what it leaves.
struct MoveCase : NamedCase {
  BOOL bHasVideo;
  BOOL bAudio;
  BOOL bStillCurrent;
  REFERENCE_TIME rtSegment;  // the last seek
  REFERENCE_TIME rtSample;   // the sample's start in the segment
  BOOL bMoves;
  REFERENCE_TIME rtExpected;
};

class StreamClockMove : public testing::TestWithParam<MoveCase> {};

TEST_P(StreamClockMove, StoresTheSegmentPlusTheSampleOnlyForACurrentSampleThatCarriesIt) {
  const MoveCase& c = GetParam();
  CStreamClock clock;
  if (c.bHasVideo) clock.MarkVideoBuilt();
  clock.Seek(c.rtSegment);
  clock.ConfirmSeek(c.rtSegment);
  CPositionWriter writer(&clock);
  EXPECT_EQ(c.bMoves, clock.MovePosition(&writer, c.bAudio, c.rtSample,
                                         [&] { return c.bStillCurrent; }));
  EXPECT_EQ(c.rtExpected, clock.Position());
  EXPECT_EQ(c.rtSegment, clock.SegmentStart());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, StreamClockMove,
    testing::Values(
        MoveCase{{"Video"}, TRUE, FALSE, TRUE, 2 * kSecond, kSecond, TRUE, 3 * kSecond},
        MoveCase{{"AudioAlone"}, FALSE, TRUE, TRUE, 2 * kSecond, kSecond, TRUE, 3 * kSecond},
        MoveCase{{"AudioBesideVideo"}, TRUE, TRUE, TRUE, 2 * kSecond, kSecond, FALSE, 2 * kSecond},
        MoveCase{{"Overtaken"}, TRUE, FALSE, FALSE, 2 * kSecond, kSecond, FALSE, 2 * kSecond},
        // The host's queue times may be anything: the sum wraps.
        MoveCase{{"WrapsAtTheEndOfTime"}, FALSE, FALSE, TRUE, 0x7FFFFFFFFFFFFFFFLL, 2, TRUE,
                 static_cast<REFERENCE_TIME>(0x8000000000000001ULL)}),
    CaseName());

// Each pin keeps its own position; the clock reports the furthest, the seek's while none has
// one, and what a pin held when it went.
TEST(StreamClockWriters, TheFurthestPinsPositionUntilASeekAndAPinThatGoesLeavesItsOwn) {
  CStreamClock clock;
  CPositionWriter first(&clock);
  auto pSecond = std::make_unique<CPositionWriter>(&clock);
  const auto current = [] { return TRUE; };
  clock.Seek(kSecond);
  clock.ConfirmSeek(kSecond);
  EXPECT_EQ(kSecond, clock.Position());
  clock.MovePosition(&first, FALSE, 3 * kSecond, current);
  clock.MovePosition(pSecond.get(), FALSE, 2 * kSecond, current);
  EXPECT_EQ(4 * kSecond, clock.Position());
  clock.MovePosition(pSecond.get(), FALSE, 5 * kSecond, current);
  EXPECT_EQ(6 * kSecond, clock.Position());

  clock.Seek(10 * kSecond);
  EXPECT_EQ(10 * kSecond, clock.Position()) << "a position of the old segment outlived the seek";
  clock.ConfirmSeek(10 * kSecond);
  clock.MovePosition(&first, FALSE, kSecond, current);
  EXPECT_EQ(11 * kSecond, clock.Position());

  clock.MovePosition(pSecond.get(), FALSE, 4 * kSecond, current);
  pSecond.reset();
  EXPECT_EQ(14 * kSecond, clock.Position());
  clock.Rewind();
  EXPECT_EQ(0, clock.Position());
}

// A worker's sample passed its test, and the worker is held before its store; the seek makes
// the test fail for what comes after (the flush flag) and must then wait for the held store
// before its own. Without the wait the late store would leave the old position behind the seek.
TEST(StreamClockSeek, WaitsForAStoreThatPassedItsTestAndHasTheLastWord) {
  CStreamClock clock;
  CPositionWriter writer(&clock);
  std::atomic<BOOL> bFlushing{FALSE};
  CAMEvent evTested(TRUE), evRelease(TRUE), evSeekWaits(TRUE);

  CBackgroundCall worker([&]() -> HRESULT {
    const BOOL bMoved = clock.MovePosition(&writer, FALSE, 5 * kSecond, [&] {
      const BOOL bCurrent = !bFlushing.load();
      evTested.Set();
      evRelease.Wait(kGenerousWaitMs);
      return bCurrent;
    });
    return bMoved ? S_OK : S_FALSE;
  });
  ASSERT_TRUE(evTested.Wait(kGenerousWaitMs));

  CBackgroundCall seek([&]() -> HRESULT {
    clock.Seek(kSecond);
    bFlushing.store(TRUE);
    writer.WaitWhileMoving([&] {
      evSeekWaits.Set();
      SwitchToThread();
    });
    clock.ConfirmSeek(kSecond);
    return S_OK;
  });
  EXPECT_TRUE(evSeekWaits.Wait(kGenerousWaitMs)) << "the seek did not wait for the store";
  evRelease.Set();
  ASSERT_TRUE(worker.WaitReturned());
  ASSERT_TRUE(seek.WaitReturned());
  EXPECT_EQ(S_OK, worker.Result()) << "the held sample had passed its test";
  EXPECT_EQ(kSecond, clock.Position());

  // Once the seek has begun no later sample moves the position.
  EXPECT_FALSE(clock.MovePosition(&writer, FALSE, 7 * kSecond, [&] { return !bFlushing.load(); }));
  EXPECT_EQ(kSecond, clock.Position());
}

}  // namespace
