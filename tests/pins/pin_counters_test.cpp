// CPinCounters: a snapshot taken while the worker counts is one state of the counters, never a
// mix of two; a reset takes effect at once, whoever writes next.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pins/pin_counters.h"

namespace {

VtPinCounters SnapshotOf(const CPinCounters& counters) {
  VtPinCounters snapshot = {};
  snapshot.cbSize = sizeof(snapshot);
  counters.Snapshot(&snapshot);
  return snapshot;
}

}  // namespace

// Every delivery and every fetch takes the same time: a snapshot whose count and total were read
// across an update would show a mean other than that time, and one whose delivery was counted
// without its fetch (or the other way round) a difference between the two counts.
TEST(PinCounters, ASnapshotBesideTheWorkerIsOneStateOfTheCounters) {
  CPinCounters counters;
  const LONGLONG llTicks = 1000000000;
  std::atomic<bool> bStop{false};
  // Between its samples a worker gives way now and then, as a real one does. Where threads take
  // turns (under valgrind) a worker that never did would be preempted inside its write section
  // nearly every time, and the reader would see one whole state in many time slices.
  std::thread worker([&] {
    for (int n = 1; !bStop.load(); ++n) {
      counters.CountFetch(llTicks);
      counters.CountDelivery(S_OK, llTicks);
      if (n % 64 == 0) std::this_thread::yield();
    }
  });
  int nMixed = 0, nSeen = 0;
  LONGLONG llLastDelivered = 0;
  for (int i = 0; i < 20000 || llLastDelivered < 1000; ++i) {
    const VtPinCounters s = SnapshotOf(counters);
    if (s.llSamplesDelivered == 0) continue;
    ++nSeen;
    const bool bWhole = s.llFetchMeanUs == s.llFetchMaxUs && s.llFetchLastUs == s.llFetchMaxUs &&
                        s.llDeliveryMeanUs == s.llDeliveryMaxUs &&
                        s.llDeliveryLastUs == s.llDeliveryMaxUs && s.llDeliveryMaxUs > 0 &&
                        (s.llFetches == s.llSamplesDelivered ||
                         s.llFetches == s.llSamplesDelivered + 1);
    if (!bWhole) ++nMixed;
    EXPECT_GE(s.llSamplesDelivered, llLastDelivered) << "a snapshot went back in time";
    llLastDelivered = s.llSamplesDelivered;
  }
  bStop.store(true);
  worker.join();
  EXPECT_GT(nSeen, 0);
  EXPECT_EQ(0, nMixed) << "of " << nSeen << " snapshots";
}

TEST(PinCounters, AResetShowsAtOnceAndTheNextUpdateStartsFromZero) {
  CPinCounters counters;
  for (int i = 0; i < 5; ++i) counters.CountDelivery(E_FAIL, 100);
  counters.CountEndOfStream();
  counters.CountQueryAccept(TRUE);
  counters.CountQueryAccept(FALSE);
  VtPinCounters s = SnapshotOf(counters);
  EXPECT_EQ(5, s.llSamplesRefused);
  EXPECT_EQ(0, s.llSamplesDelivered);
  EXPECT_EQ(1, s.llEndOfStreams);
  EXPECT_EQ(1, s.llQueryAcceptAccepted);
  EXPECT_EQ(1, s.llQueryAcceptRefused);

  counters.Reset();
  s = SnapshotOf(counters);
  EXPECT_EQ(0, s.llSamplesRefused) << "before the worker's next update";
  EXPECT_EQ(0, s.llEndOfStreams);
  EXPECT_EQ(0, s.llQueryAcceptAccepted);
  EXPECT_EQ(0, s.llDeliveryMaxUs);

  counters.CountDelivery(S_OK, 0);
  counters.CountQueryAccept(FALSE);
  s = SnapshotOf(counters);
  EXPECT_EQ(1, s.llSamplesDelivered);
  EXPECT_EQ(0, s.llSamplesRefused) << "the update after the reset starts from zero";
  EXPECT_EQ(0, s.llEndOfStreams);
  EXPECT_EQ(0, s.llQueryAcceptAccepted);
  EXPECT_EQ(1, s.llQueryAcceptRefused);
}
