// Events and the wait functions.
#include <windows.h>
#include <vt_standin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "handle_holder.h"

namespace {

// A generous bound for "this wait ends once the other thread acts": long enough never to
// expire on a loaded machine, short enough that a lost wake-up fails the test instead of
// hanging it.
const DWORD kEventually = 10000;

// A manual-reset event stays signalled after a wait, so the second wait also gives WAIT_OBJECT_0;
// an auto-reset event is used up by the first, so the second gives WAIT_TIMEOUT.
struct ReleaseCase {
  const char* name;
  BOOL bManualReset;
  DWORD dwSecondWait;   // result of a second wait after one wait was satisfied
};

class EventRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(EventRelease, OneWaitTakesAnAutoResetEventOnly) {
  const ReleaseCase& c = GetParam();
  CHandleHolder hEvent(CreateEventW(NULL, c.bManualReset, FALSE, NULL));
  ASSERT_TRUE(hEvent.Get());
  // A zero timeout polls the state without blocking, which lets one thread check each step in
  // turn.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hEvent, 0));
  ASSERT_TRUE(SetEvent(hEvent));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hEvent, 0));
  EXPECT_EQ(c.dwSecondWait, WaitForSingleObject(hEvent, 0));
  // For the auto-reset case the event is already unset here; resetting it again still has to
  // succeed.
  ASSERT_TRUE(ResetEvent(hEvent));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hEvent, 0));
}

INSTANTIATE_TEST_SUITE_P(Events, EventRelease,
                         ::testing::Values(ReleaseCase{"manual", TRUE, WAIT_OBJECT_0},
                                           ReleaseCase{"auto", FALSE, WAIT_TIMEOUT}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) {
                           return std::string(info.param.name);
                         });

// Created signalled and auto-reset: the first wait takes the initial signal and the second finds
// it gone.
TEST(Events, InitialStateIsHonoured) {
  CHandleHolder hEvent(CreateEventW(NULL, FALSE, TRUE, NULL));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hEvent, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hEvent, 0));
}

TEST(Events, TimedWaitExpiresOnAnUnsetEvent) {
  CHandleHolder hEvent(CreateEventW(NULL, TRUE, FALSE, NULL));
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hEvent, 20));
  EXPECT_GE(GetTickCount64() - start, 20u);   // the wait did not return early
}

TEST(Events, NamedEventsAreNotSupported) {
  // Cleared first, so that an error left by an earlier call cannot pass for this one.
  SetLastError(0);
  EXPECT_EQ(NULL, CreateEventW(NULL, TRUE, FALSE, L"Global\\name"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
}

// Threads blocked on one event, each counting itself when released.
class WaitersTest : public ::testing::Test {
 protected:
  // Closing a handle does not end its thread. The waiters use this fixture, so a test has to see
  // them all finish before it returns.
  void TearDown() override {
    for (HANDLE hThread : m_threads) CloseHandle(hThread);
  }

  // Starts cWaiters threads that wait on hEvent; returns once each is about to wait.
  void StartWaiters(HANDLE hEvent, int cWaiters) {
    // Stored before any thread is created, because the waiters read it without a lock.
    m_hEvent = hEvent;
    for (int i = 0; i < cWaiters; ++i) {
      m_threads.push_back(CreateThread(NULL, 0, &WaitOnEvent, this, 0, NULL));
      // The start signal is awaited after each creation, not once at the end: m_hStarted is
      // auto-reset, and two sets before a wait would merge into one.
      ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hStarted, kEventually));
    }
  }

  // Waits for any one waiter to end and forgets it.
  void WaitForOneWaiter() {
    const DWORD cRemaining = static_cast<DWORD>(m_threads.size());
    // Returns the index of an ended thread. With 3 threads left the valid results are 0 to 2;
    // WAIT_TIMEOUT and WAIT_FAILED are far larger and fail the check below.
    const DWORD dwEnded = WaitForMultipleObjects(cRemaining, m_threads.data(), FALSE, kEventually);
    ASSERT_LT(dwEnded, WAIT_OBJECT_0 + cRemaining);
    CloseHandle(m_threads[dwEnded]);
    // Removing the handle keeps the array dense for the next wait, which would otherwise report
    // the same ended thread again.
    m_threads.erase(m_threads.begin() + dwEnded);
  }

  HANDLE m_hEvent = NULL;
  CHandleHolder m_hStarted{CreateEventW(NULL, FALSE, FALSE, NULL)};
  // Counts waits that ended with the event signalled; a waiter that times out leaves with exit
  // code 1 before reaching it.
  std::atomic<int> m_cReleased{0};
  std::vector<HANDLE> m_threads;

 private:
  static DWORD WINAPI WaitOnEvent(LPVOID pv) {
    WaitersTest* pTest = static_cast<WaitersTest*>(pv);
    // Sent before the wait begins, so the starter knows the thread is running but not that it is
    // blocked yet. Tests that need it blocked use WaitersBlocked.
    SetEvent(pTest->m_hStarted);
    if (WaitForSingleObject(pTest->m_hEvent, kEventually) != WAIT_OBJECT_0) return 1;
    pTest->m_cReleased.fetch_add(1);
    return 0;
  }
};

// The event stays signalled after the set, so a waiter that had not quite begun its wait gets
// through as well.
TEST_F(WaitersTest, ManualResetSetReleasesEveryWaiter) {
  CHandleHolder hEvent(CreateEventW(NULL, TRUE, FALSE, NULL));
  StartWaiters(hEvent, 8);
  ASSERT_TRUE(SetEvent(hEvent));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(static_cast<DWORD>(m_threads.size()),
                                                  m_threads.data(), TRUE, kEventually));
  EXPECT_EQ(8, m_cReleased.load());
  for (HANDLE hThread : m_threads) {
    // Starts at the failure value, so a failed query cannot look like a clean exit.
    DWORD dwExitCode = 1;
    EXPECT_TRUE(GetExitCodeThread(hThread, &dwExitCode));
    EXPECT_EQ(0u, dwExitCode) << "a waiter timed out";
  }
}

TEST_F(WaitersTest, EachAutoResetSetReleasesOneWaiter) {
  CHandleHolder hEvent(CreateEventW(NULL, FALSE, FALSE, NULL));
  StartWaiters(hEvent, 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(SetEvent(hEvent));
    // One waiter has to finish before the next set. Setting an auto-reset event that is already
    // signalled has no further effect, so hurried sets would release fewer than 3 threads.
    WaitForOneWaiter();
    EXPECT_EQ(i + 1, m_cReleased.load());
    // The waiter took the event: it is not left signalled for the others.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hEvent, 0));
  }
}

// A set followed at once by a reset, before any waiter has run again: Windows releases the
// threads that were waiting when the event was set (one of them for an auto-reset event).
struct PulseCase {
  const char* name;
  BOOL bManualReset;
  int cReleasedByTheSet;
};

class EventPulse : public WaitersTest, public ::testing::WithParamInterface<PulseCase> {
 protected:
  // TRUE once cWaiters threads are blocked on hEvent, within the bound.
  static bool WaitersBlocked(HANDLE hEvent, DWORD cWaiters) {
    // The loop also ends if the count cannot be read; the final comparison then gives false unless
    // the last count was already the wanted one.
    const DWORD dwStart = GetTickCount();
    DWORD cBlocked = 0;
    while (VtStandinGetWaiterCount(hEvent, &cBlocked) && cBlocked < cWaiters) {
      if (GetTickCount() - dwStart > kEventually) return false;
      Sleep(1);
    }
    return cBlocked == cWaiters;
  }
};

TEST_P(EventPulse, ReleasesTheThreadsWaitingAtTheSetEvenWhenResetAtOnce) {
  const PulseCase& c = GetParam();
  const int kWaiters = 3;
  CHandleHolder hEvent(CreateEventW(NULL, c.bManualReset, FALSE, NULL));
  StartWaiters(hEvent, kWaiters);
  // Being about to wait is not enough here: a thread that began its wait after the reset would
  // miss the pulse and make the count wrong.
  ASSERT_TRUE(WaitersBlocked(hEvent, kWaiters));
  ASSERT_TRUE(SetEvent(hEvent));
  ASSERT_TRUE(ResetEvent(hEvent));
  // Three threads end after the manual-reset pulse, one after the auto-reset pulse. They must be
  // released although the event is already unset again by the time they run.
  for (int i = 0; i < c.cReleasedByTheSet; ++i) WaitForOneWaiter();
  EXPECT_EQ(c.cReleasedByTheSet, m_cReleased.load());
  // The others are still waiting: they end with the test, one set each.
  while (!m_threads.empty() && !HasFatalFailure()) {
    ASSERT_TRUE(SetEvent(hEvent));
    // A fatal failure in this helper returns only from the helper and leaves the list as it was,
    // so the loop also checks HasFatalFailure; otherwise it would go on for ever.
    WaitForOneWaiter();
    if (c.bManualReset) ResetEvent(hEvent);
  }
  EXPECT_EQ(kWaiters, m_cReleased.load());
}

INSTANTIATE_TEST_SUITE_P(Events, EventPulse,
                         ::testing::Values(PulseCase{"ManualReset", TRUE, 3},
                                           PulseCase{"AutoReset", FALSE, 1}),
                         [](const ::testing::TestParamInfo<PulseCase>& info) {
                           return std::string(info.param.name);
                         });

// The events start as unset, set, set. The first wait gives index 1 and takes that event alone,
// the second gives index 2, and the third finds nothing left.
TEST(WaitForMultiple, AnyReportsTheFirstSignalledAndTakesOnlyIt) {
  CHandleHolder hFirst(CreateEventW(NULL, FALSE, FALSE, NULL));
  CHandleHolder hSecond(CreateEventW(NULL, FALSE, TRUE, NULL));
  CHandleHolder hThird(CreateEventW(NULL, FALSE, TRUE, NULL));
  HANDLE handles[] = {hFirst, hSecond, hThird};
  EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, handles, FALSE, 0));
  EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, handles, FALSE, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, handles, FALSE, 0));
}

// Only the first event is set at the start. The wait-all fails and must leave it signalled, which
// the single wait then confirms by taking it; once both are set, one wait-all takes both.
TEST(WaitForMultiple, AllTakesNothingUntilEveryObjectIsSignalled) {
  CHandleHolder hFirst(CreateEventW(NULL, FALSE, TRUE, NULL));
  CHandleHolder hSecond(CreateEventW(NULL, FALSE, FALSE, NULL));
  HANDLE handles[] = {hFirst, hSecond};
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, handles, TRUE, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hFirst, 0)) << "a failed wait-all took an object";
  SetEvent(hFirst);
  SetEvent(hSecond);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, handles, TRUE, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, handles, FALSE, 0));
}

TEST(WaitForMultiple, BadArgumentsFail) {
  CHandleHolder hEvent(CreateEventW(NULL, TRUE, TRUE, NULL));
  // The array has 2 entries, so the case that passes MAXIMUM_WAIT_OBJECTS + 1 relies on the count
  // being refused before the handles are read.
  HANDLE twice[] = {hEvent, hEvent};
  struct {
    DWORD nCount;
    const HANDLE* pHandles;
    BOOL bWaitAll;
    DWORD dwError;
  } cases[] = {
      {0, twice, FALSE, ERROR_INVALID_PARAMETER},
      {MAXIMUM_WAIT_OBJECTS + 1, twice, FALSE, ERROR_INVALID_PARAMETER},
      {2, twice, TRUE, ERROR_INVALID_PARAMETER},   // one object twice in a wait-all
      {1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(c.nCount, c.pHandles, c.bWaitAll, 0)) << c.nCount;
    EXPECT_EQ(c.dwError, GetLastError()) << c.nCount;
  }
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, twice, FALSE, 0));   // fine for wait-any
}

TEST(Handles, AClosedHandleStaysInvalid) {
  HANDLE hEvent = CreateEventW(NULL, TRUE, TRUE, NULL);
  ASSERT_TRUE(CloseHandle(hEvent));
  // Created right after the close, when a table that recycles its slots would be most likely to
  // hand out the same value again.
  CHandleHolder hNewer(CreateEventW(NULL, TRUE, TRUE, NULL));
  EXPECT_NE(hEvent, hNewer.Get()) << "a closed handle value was reused";
  SetLastError(0);
  EXPECT_FALSE(SetEvent(hEvent));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(hEvent, 0));
  EXPECT_FALSE(CloseHandle(hEvent));
}

TEST(Handles, ADuplicateOutlivesTheOriginal) {
  // Kept as a raw handle, because DUPLICATE_CLOSE_SOURCE closes it below and a holder would close
  // it a second time.
  HANDLE hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  CHandleHolder hCopy;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), hEvent, GetCurrentProcess(), hCopy.Address(), 0,
                              FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  EXPECT_FALSE(SetEvent(hEvent)) << "DUPLICATE_CLOSE_SOURCE left the source open";
  EXPECT_TRUE(SetEvent(hCopy));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hCopy, 0));
}

TEST(Handles, EventCallsRefuseOtherObjects) {
  CHandleHolder hThread;
  // GetCurrentThread returns a pseudo handle; duplicating it gives a real thread handle, so
  // SetEvent is refused because of the object's type.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                              hThread.Address(), 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_FALSE(SetEvent(hThread));
  EXPECT_FALSE(ResetEvent(GetCurrentProcess()));
}

}  // namespace
