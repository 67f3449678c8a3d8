#include "baseclasses/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/baseclasses/kit_test_support.h"
#include "tests/support/param_name.h"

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

// The kit's event with its count of sleeping waiters readable: a waiter is counted under the
// event's lock just before it sleeps, so a count of N means N threads are inside Wait and will
// see whatever the test does next.
class CObservedEvent : public CAMEvent {
 public:
  explicit CObservedEvent(BOOL bManualReset) : CAMEvent(bManualReset) {}
  LONG SleepingWaiters() const {
    CAutoLock lock(&m_csState);
    return m_cWaiters;
  }
};

// Milliseconds since an earlier QueryPerformanceCounter reading.
double MillisecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

// One thread's calls on an event, in order, with what each must return.
enum class EventCall { Set, Reset, Check, Wait };
struct EventStep {
  EventCall call;
  DWORD dwTimeout;  // Wait only
  BOOL bExpected;   // Check and Wait only
};
struct EventSequenceCase {
  const char* pszName;
  BOOL bManualReset;
  std::vector<EventStep> steps;
};

const EventStep kSet = {EventCall::Set, 0, FALSE};
const EventStep kReset = {EventCall::Reset, 0, FALSE};
EventStep CheckIs(BOOL bExpected) { return {EventCall::Check, 0, bExpected}; }
EventStep WaitIs(DWORD dwTimeout, BOOL bExpected) {
  return {EventCall::Wait, dwTimeout, bExpected};
}

class CAMEventSequenceTest : public ::testing::TestWithParam<EventSequenceCase> {};

}  // namespace

TEST_P(CAMEventSequenceTest, EachCallSeesWhatTheOnesBeforeLeft) {
  const EventSequenceCase& c = GetParam();
  HRESULT hr = S_OK;
  CAMEvent event(c.bManualReset, &hr);
  EXPECT_EQ(S_OK, hr);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const EventStep& step = c.steps[i];
    switch (step.call) {
      case EventCall::Set:
        event.Set();
        break;
      case EventCall::Reset:
        event.Reset();
        break;
      case EventCall::Check:
        EXPECT_EQ(step.bExpected, event.Check()) << "step " << i;
        break;
      case EventCall::Wait: {
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        EXPECT_EQ(step.bExpected, event.Wait(step.dwTimeout)) << "step " << i;
        // A wait that times out has lasted its time-out (less a tick of the clock).
        if (!step.bExpected) {
          EXPECT_GE(MillisecondsSince(start) + 1.0, step.dwTimeout) << "step " << i;
        }
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CAMEventSequenceTest,
    ::testing::Values(
        EventSequenceCase{"ManualStartsReset", TRUE, {CheckIs(FALSE), WaitIs(20, FALSE)}},
        EventSequenceCase{"AutoStartsReset", FALSE, {CheckIs(FALSE), WaitIs(20, FALSE)}},
        EventSequenceCase{"ManualCheckDoesNotConsume",
                          TRUE,
                          {kSet, CheckIs(TRUE), CheckIs(TRUE), WaitIs(0, TRUE),
                           WaitIs(INFINITE, TRUE), CheckIs(TRUE), kReset, CheckIs(FALSE)}},
        EventSequenceCase{"AutoConsumedByOneCheck",
                          FALSE,
                          {kSet, kSet, CheckIs(TRUE), CheckIs(FALSE)}},
        EventSequenceCase{"AutoConsumedByOneWait",
                          FALSE,
                          {kSet, WaitIs(INFINITE, TRUE), WaitIs(20, FALSE), kSet,
                           WaitIs(20, TRUE), CheckIs(FALSE)}},
        EventSequenceCase{"ManualResetBeforeTheWait", TRUE, {kSet, kReset, WaitIs(20, FALSE)}},
        EventSequenceCase{"AutoResetBeforeTheWait", FALSE, {kSet, kReset, WaitIs(20, FALSE)}}),
    NameFromParam());

namespace {

// Threads blocked in one event's Wait, each counting itself when released.
struct CEventWaiters {
  CObservedEvent* pEvent = NULL;
  DWORD dwWaitMs = INFINITE;
  std::atomic<int> cReleased{0};
  std::atomic<int> cTimedOut{0};
};

DWORD WINAPI WaitForEvent(LPVOID pv) {
  CEventWaiters* pWaiters = static_cast<CEventWaiters*>(pv);
  if (pWaiters->pEvent->Wait(pWaiters->dwWaitMs)) {
    pWaiters->cReleased.fetch_add(1);
  } else {
    pWaiters->cTimedOut.fetch_add(1);
  }
  return 0;
}

// Threads asleep in Wait when the test sets the event, cSets times, each Set followed at once
// by a Reset or not; the test then waits for each Set's releases before the next.
struct EventReleaseCase {
  const char* pszName;
  BOOL bManualReset;
  DWORD dwWaitMs;
  int cWaiters;
  int cSets;
  BOOL bResetAtOnce;
  int cReleasedPerSet;
  BOOL bSetAfterwards;  // the state the Sets leave once every waiter is released
};

class CAMEventReleaseTest : public ::testing::TestWithParam<EventReleaseCase> {};

// Whatever the test found, no waiter stays asleep on the event when it goes: one Set for each
// before the threads are joined.
class CReleaseLeftovers {
 public:
  CReleaseLeftovers(CAMEvent* pEvent, int cWaiters) : m_pEvent(pEvent), m_cWaiters(cWaiters) {}
  ~CReleaseLeftovers() {
    for (int i = 0; i < m_cWaiters; ++i) m_pEvent->Set();
  }

 private:
  CAMEvent* const m_pEvent;
  const int m_cWaiters;
};

}  // namespace

TEST_P(CAMEventReleaseTest, ASetReleasesTheWaitersAsleepAtIt) {
  const EventReleaseCase& c = GetParam();
  CObservedEvent event(c.bManualReset);
  CEventWaiters waiters;
  waiters.pEvent = &event;
  waiters.dwWaitMs = c.dwWaitMs;
  CTestThreads threads;
  threads.Start(&WaitForEvent, &waiters, c.cWaiters);
  CReleaseLeftovers leftovers(&event, c.cWaiters);
  ASSERT_EQ(static_cast<size_t>(c.cWaiters), threads.Count());
  ASSERT_TRUE(WaitUntil([&] { return event.SleepingWaiters() == c.cWaiters; }));

  for (int i = 0; i < c.cSets; ++i) {
    event.Set();
    if (c.bResetAtOnce) event.Reset();
    const int cExpected = (i + 1) * c.cReleasedPerSet;
    ASSERT_TRUE(WaitUntil([&] { return waiters.cReleased.load() >= cExpected; })) << "set " << i;
    EXPECT_EQ(cExpected, waiters.cReleased.load()) << "set " << i;
  }
  ASSERT_TRUE(threads.Join());
  EXPECT_EQ(c.cWaiters, waiters.cReleased.load());
  EXPECT_EQ(0, waiters.cTimedOut.load());
  // Each auto-reset Set went to a waiter: none is left over for the next one.
  EXPECT_EQ(c.bSetAfterwards, event.Check());
}

INSTANTIATE_TEST_SUITE_P(
    Waiters, CAMEventReleaseTest,
    ::testing::Values(
        EventReleaseCase{"ManualReleasesEveryWaiter", TRUE, INFINITE, 8, 1, FALSE, 8, TRUE},
        EventReleaseCase{"ManualSetThenResetReleasesEveryWaiter", TRUE, kGenerousWaitMs, 8, 1, TRUE,
                         8, FALSE},
        EventReleaseCase{"AutoReleasesOneWaiterPerSet", FALSE, INFINITE, 3, 3, FALSE, 1, FALSE},
        EventReleaseCase{"AutoSetThenResetReleasesOneWaiterPerSet", FALSE, kGenerousWaitMs, 3, 3,
                         TRUE, 1, FALSE}),
    NameFromParam());
