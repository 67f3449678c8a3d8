// The ForceSync pin: the renderer's lateness kept as a pending skip (replaced, cancelled, ignored
// while flushing, cleared by a new segment) and applied by the worker before its next fetch.
// (Its retries are in worker_retry_test.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include "pins/video_force_sync_pin.h"
#include "tests/pins/pin_test_rig.h"

using vt_test::HostMethod;

namespace {

const int kWidth = 64, kHeight = 48;
const REFERENCE_TIME kFrame = 400000;  // 25 frames per second

Quality LateBy(REFERENCE_TIME rtLate) {
  Quality q = {};
  q.Type = Famine;
  q.Proportion = 1000;
  q.Late = rtLate;
  return q;
}

testing::AssertionResult BindForceSync(CPinTestRig& rig, CVideoForceSyncOutputPin2** ppPin) {
  return rig.InitAndConnect(WithVideo(BuildMode::ForceSync, kWidth, kHeight, 25.0), ppPin);
}

// The pending skip as notifications set it, with no worker (and so no flush) in the way.
struct SkipCase : NamedCase {
  std::vector<REFERENCE_TIME> lates;  // notifications in order
  REFERENCE_TIME rtPending;
};

class ForceSyncPendingSkip : public testing::TestWithParam<SkipCase> {};

TEST_P(ForceSyncPendingSkip, EachNotificationReplacesTheLastAndNoneIsNegative) {
  CPinTestRig rig;
  CVideoForceSyncOutputPin2* pPin = NULL;
  ASSERT_TRUE(BindForceSync(rig, &pPin));
  for (REFERENCE_TIME rtLate : GetParam().lates) {
    EXPECT_EQ(S_OK, pPin->Notify(NULL, LateBy(rtLate)));
  }
  EXPECT_EQ(GetParam().rtPending, pPin->GetPendingSkip());
  // Without a worker a new segment changes nothing and says so.
  EXPECT_EQ(S_FALSE, pPin->DeliverNewSegment(0, 10 * 10000000LL, 1.0));
  EXPECT_EQ(GetParam().rtPending, pPin->GetPendingSkip());
}

INSTANTIATE_TEST_SUITE_P(
    Notifications, ForceSyncPendingSkip,
    testing::Values(SkipCase{{"One"}, {400000}, 400000},
                    SkipCase{{"TheLaterReplaces"}, {200000, 100000}, 100000},
                    SkipCase{{"NegativeCancels"}, {300000, -50000}, 0},
                    SkipCase{{"ZeroCancels"}, {300000, 0}, 0}),
    CaseName());

// A notification while a frame is on its way moves the next fetch by the lateness: the next
// sample starts that much after the previous one stopped.
TEST(ForceSyncWorker, ALateNotificationSkipsTheNextFetchAhead) {
  CPinTestRig rig;
  CVideoForceSyncOutputPin2* pPin = NULL;
  ASSERT_TRUE(BindForceSync(rig, &pPin));
  rig.Host().Gate().Hold();
  rig.Host().Gate().Allow(2);
  ASSERT_EQ(S_OK, rig.Run());
  // The third fetch (frame 2) is on its way when the renderer reports the lateness.
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  EXPECT_EQ(S_OK, pPin->Notify(NULL, LateBy(400000)));
  rig.Host().Gate().Open();
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(5));
  ASSERT_EQ(S_OK, rig.Stop());

  const std::vector<LONGLONG> fetches = FetchTimes(rig.Host(), HostMethod::GetVideoFrame);
  EXPECT_EQ(80, fetches[2]);
  EXPECT_EQ(160, fetches[3]) << "frame 3 at 120 ms, 40 ms later";
  const std::vector<REFERENCE_TIME> starts = SampleStarts(rig.Recorder().Accepted());
  EXPECT_EQ(2 * kFrame, starts[2]);
  EXPECT_EQ(3 * kFrame + 400000, starts[3]);
  EXPECT_EQ(4 * kFrame + 400000, starts[4]);
  EXPECT_EQ(0, pPin->GetPendingSkip());
  VtPinCounters counters = {};
  counters.cbSize = sizeof(counters);
  pPin->GetCounters(&counters);
  EXPECT_EQ(1, counters.llFramesSkippedLate) << "one frame's lateness skips one frame";
}

// Lateness that takes the clock to the end of the time range: the frame there goes out with its
// stop held at the latest time, not wrapped round to before its start.
TEST(ForceSyncWorker, LatenessToTheEndOfTheTimeRangeHoldsTheStopThere) {
  const REFERENCE_TIME kLatest = std::numeric_limits<REFERENCE_TIME>::max();
  RigSource source = WithVideo(BuildMode::ForceSync, kWidth, kHeight, 25.0);
  // The fetch asks for the low 32 bits of that time in milliseconds, which lie on this timeline.
  source.nDurationMs = std::numeric_limits<int>::max();
  CPinTestRig rig;
  CVideoForceSyncOutputPin2* pPin = NULL;
  ASSERT_TRUE(rig.InitAndConnect(source, &pPin));
  EXPECT_EQ(S_OK, pPin->Notify(NULL, LateBy(kLatest)));
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(1));
  ASSERT_EQ(S_OK, rig.Stop());

  const SinkSample sample = rig.Recorder().Accepted().front();
  EXPECT_EQ(kLatest, sample.rtStart);
  EXPECT_EQ(kLatest, sample.rtStop);
  EXPECT_TRUE(rig.Recorder().Violations().empty());
}

// Lateness reported during a flush belongs to the old segment: it is ignored, and the new
// segment clears whatever was pending.
TEST(ForceSyncWorker, ASeekIgnoresLatenessFromItsFlushAndClearsThePendingSkip) {
  CPinTestRig rig;
  CVideoForceSyncOutputPin2* pPin = NULL;
  ASSERT_TRUE(BindForceSync(rig, &pPin));
  rig.Host().Gate().Hold();
  ASSERT_EQ(S_OK, rig.Pause());
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  pPin->SetPendingSkip(200000);
  {
    CAutoLock lock(rig.Filter().FilterLock());
    EXPECT_EQ(S_OK, pPin->DeliverBeginFlush());
    EXPECT_EQ(S_OK, pPin->Notify(NULL, LateBy(900000)));
    EXPECT_EQ(200000, pPin->GetPendingSkip()) << "a notification during a flush counts for nothing";
    EXPECT_EQ(S_OK, pPin->SetStartPosition(2 * 10000000LL));
    EXPECT_EQ(S_OK, pPin->DeliverEndFlush());
    rig.Host().Gate().Open();
    EXPECT_EQ(S_OK, pPin->DeliverNewSegment(2 * 10000000LL, 10 * 10000000LL, 1.0));
  }
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(1));
  EXPECT_EQ(0, rig.Recorder().Accepted()[0].rtStart) << "the new segment starts unskipped";
  ASSERT_EQ(S_OK, rig.Stop());
}

// Notifications race the worker's take of the skip: the take is one step, so every value seen
// is one that was sent (ThreadSanitizer watches the rest).
TEST(ForceSyncWorker, NotificationsRacingTheWorkerNeverTearTheSkip) {
  CPinTestRig rig;
  CVideoForceSyncOutputPin2* pPin = NULL;
  ASSERT_TRUE(BindForceSync(rig, &pPin));
  ASSERT_EQ(S_OK, rig.Run());
  std::atomic<bool> bDone{false};
  std::thread renderer([&] {
    for (int i = 0; !bDone.load(); ++i) pPin->Notify(NULL, LateBy((i % 3) * 10000));
  });
  EXPECT_TRUE(rig.Recorder().WaitForEndOfStream());
  bDone.store(true);
  renderer.join();
  ASSERT_EQ(S_OK, rig.Stop());
  const REFERENCE_TIME rtPending = pPin->GetPendingSkip();
  EXPECT_TRUE(rtPending == 0 || rtPending == 10000 || rtPending == 20000) << rtPending;
}

// A force-sync pin whose Notify, once armed, lets a whole seek through between its test of the
// flush and its store of the lateness: the interleaving a renderer's message can meet.
class CSeekInNotifyPin : public CVideoForceSyncOutputPin2 {
 public:
  using CVideoForceSyncOutputPin2::CVideoForceSyncOutputPin2;

  void ArmSeek(std::function<void()> seek) { m_seek = std::move(seek); }

 protected:
  void AfterFlushTest() override {
    std::function<void()> seek;
    seek.swap(m_seek);
    if (seek) seek();
  }

 private:
  std::function<void()> m_seek;  // the test thread's, which is the one that calls Notify
};

// Lateness measured before a seek, stored only after the whole seek (the new segment's clearing
// of the skip included) has passed, must not move the new segment's frames: they start at 0 and
// follow on frame by frame from the new position.
TEST(ForceSyncWorker, LatenessStoredAfterAWholeSeekDoesNotMoveTheNewSegment) {
  const REFERENCE_TIME rtSeek = 2 * 10000000LL;
  CPinTestRig rig;
  RigSource source = WithVideo(BuildMode::ForceSync, kWidth, kHeight, 25.0);
  source.nDurationMs = 3000;
  ASSERT_TRUE(rig.Init(source));
  PinArgs args = PinArgsFor(rig.Filter(), &rig.Host(), 1);
  args.video = source.video[0].video;
  HRESULT hr = S_OK;
  CSeekInNotifyPin pin(args, &hr);
  ASSERT_EQ(S_OK, hr);
  // Whatever the outcome, the pin is stopped and disconnected before it goes.
  struct CUnplug {
    CPinTestRig& rig;
    CSeekInNotifyPin& pin;
    ~CUnplug() {
      rig.Host().Gate().Open();
      rig.Sink().Stop();
      pin.Inactive();
      pin.Disconnect();
      rig.Sink().InputPin()->Disconnect();
    }
  } unplug{rig, pin};
  ASSERT_EQ(S_OK, pin.Connect(rig.Sink().InputPin(), NULL));
  // The pin is not in the roster: it is driven as the filter drives its pins, downstream first.
  ASSERT_EQ(S_OK, rig.Sink().Run(0));
  rig.Host().Gate().Hold();
  ASSERT_EQ(S_OK, pin.Active());
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));

  pin.ArmSeek([&] {
    CAutoLock lock(rig.Filter().FilterLock());
    pin.DeliverBeginFlush();
    pin.SetStartPosition(rtSeek);
    pin.DeliverEndFlush();
    rig.Host().Gate().Open();  // the held frame is late now; the new segment's fetches pass
    pin.DeliverNewSegment(rtSeek, 10 * 10000000LL, 1.0);
  });
  EXPECT_EQ(S_OK, pin.Notify(NULL, LateBy(4 * kFrame)));
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());

  int nSegments = 0;
  REFERENCE_TIME rtExpected = 0;
  for (const SinkEvent& event : rig.Recorder().Events()) {
    if (event.eKind == SinkEventKind::NewSegment) ++nSegments;
    if (nSegments < 2 || event.eKind != SinkEventKind::Sample) continue;
    EXPECT_EQ(rtExpected, event.sample.rtStart) << "a frame of the new segment was skipped";
    rtExpected += kFrame;
  }
  EXPECT_EQ(25 * kFrame, rtExpected) << "the second from 2 s to 3 s, whole";
  std::vector<LONGLONG> fetches = FetchTimes(rig.Host(), HostMethod::GetVideoFrame);
  ASSERT_GE(fetches.size(), 2u);
  EXPECT_EQ(2000, fetches[1]) << "the first fetch of the new segment";
}

}  // namespace
