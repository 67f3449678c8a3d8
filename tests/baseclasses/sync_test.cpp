#include "baseclasses/sync.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/baseclasses/kit_test_support.h"

namespace {

// Threads increment a plain counter under the lock, taking it twice (re-entrantly) each time,
// and note whenever they find somebody else inside.
struct CContendedCounter {
  CCritSec lock;
  long value = 0;  // guarded by lock
  std::atomic<int> cInside{0};
  std::atomic<int> cOverlaps{0};
  static const int kIncrementsPerThread = 5000;
};

DWORD WINAPI IncrementUnderLock(LPVOID pv) {
  CContendedCounter* pCounter = static_cast<CContendedCounter*>(pv);
  for (int i = 0; i < CContendedCounter::kIncrementsPerThread; ++i) {
    CAutoLock outer(&pCounter->lock);
    CAutoLock inner(&pCounter->lock);
    if (pCounter->cInside.fetch_add(1) != 0) pCounter->cOverlaps.fetch_add(1);
    ++pCounter->value;
    pCounter->cInside.fetch_sub(1);
  }
  return 0;
}

}  // namespace

TEST(CCritSecTest, ExcludesOtherThreadsAndReentersOnTheOwner) {
  CContendedCounter counter;
  const int kThreads = 4;
  CTestThreads threads;
  threads.Start(&IncrementUnderLock, &counter, kThreads);
  ASSERT_EQ(static_cast<size_t>(kThreads), threads.Count());
  ASSERT_TRUE(threads.Join());
  CAutoLock lock(&counter.lock);
  EXPECT_EQ(kThreads * CContendedCounter::kIncrementsPerThread, counter.value);
  EXPECT_EQ(0, counter.cOverlaps.load());
}

namespace {

struct CEventWaiters {
  CAMEvent* pEvent = NULL;
  std::atomic<int> cWaiting{0};
  std::atomic<int> cReleased{0};
};

DWORD WINAPI WaitForEvent(LPVOID pv) {
  CEventWaiters* pWaiters = static_cast<CEventWaiters*>(pv);
  pWaiters->cWaiting.fetch_add(1);
  if (pWaiters->pEvent->Wait(kGenerousWaitMs)) pWaiters->cReleased.fetch_add(1);
  return 0;
}

}  // namespace

TEST(CAMEventTest, ManualResetReleasesEveryWaiterAndStaysSet) {
  HRESULT hr = S_OK;
  CAMEvent event(TRUE, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_NE(nullptr, static_cast<HANDLE>(event));
  CEventWaiters waiters;
  waiters.pEvent = &event;
  const int kThreads = 3;
  CTestThreads threads;
  threads.Start(&WaitForEvent, &waiters, kThreads);
  ASSERT_TRUE(WaitUntil([&] { return waiters.cWaiting.load() == kThreads; }));
  EXPECT_EQ(0, waiters.cReleased.load());

  event.Set();
  ASSERT_TRUE(threads.Join());
  EXPECT_EQ(kThreads, waiters.cReleased.load());
  EXPECT_TRUE(event.Check());
  EXPECT_TRUE(event.Check()) << "a manual-reset event stays set until Reset";
  event.Reset();
  EXPECT_FALSE(event.Check());
}

TEST(CAMEventTest, AutoResetSignalIsConsumedByOneWait) {
  CAMEvent event;
  EXPECT_FALSE(event.Wait(0));
  EXPECT_FALSE(event.Wait(20)) << "an unset event times out";
  event.Set();
  event.Set();  // a second Set on a set event adds nothing
  EXPECT_TRUE(event.Check());
  EXPECT_FALSE(event.Check());

  CEventWaiters waiters;
  waiters.pEvent = &event;
  CTestThreads threads;
  threads.Start(&WaitForEvent, &waiters);
  ASSERT_TRUE(WaitUntil([&] { return waiters.cWaiting.load() == 1; }));
  event.Set();
  ASSERT_TRUE(threads.Join());
  EXPECT_EQ(1, waiters.cReleased.load());
  EXPECT_FALSE(event.Check()) << "the waiter took the signal";
}
