// Threads: start, end, exit codes, handles other threads use, priorities, background mode.
#include <vt_standin.h>

#include <gtest/gtest.h>

#include <thread>

#include "handle_holder.h"

namespace {

// Upper limit in milliseconds for waits that are meant to succeed. They return as soon as the
// object is signalled, so a passing test does not spend this time.
const DWORD kEventually = 10000;

// The cast goes through ULONG_PTR because a pointer can be wider than a DWORD. Only the low 32
// bits become the exit code.
DWORD WINAPI ReturnParameter(LPVOID pv) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pv)); }

TEST(Threads, WaitingOnAThreadWaitsForItsEndAndItsExitCode) {
  DWORD dwThreadId = 0;
  CHandleHolder hThread(CreateThread(NULL, 0, &ReturnParameter, reinterpret_cast<LPVOID>(42), 0,
                                     &dwThreadId));
  ASSERT_TRUE(hThread.Get());
  EXPECT_NE(0u, dwThreadId);
  EXPECT_EQ(dwThreadId, GetThreadId(hThread));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, kEventually));
  DWORD dwExitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(hThread, &dwExitCode));
  EXPECT_EQ(42u, dwExitCode);
  // A timeout of 0 only polls. The earlier successful wait must not have used up the thread's
  // signal, as it would with an auto-reset event.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, 0)) << "an ended thread stays signalled";
}

// Shared by a test and its WaitForGate thread. The test fills it in before the thread starts and
// reads the results only after waiting for the thread's end, which is the only ordering between
// the two. It lives on the test's stack, so the thread must be finished before the test returns.
struct GateArgs {
  // Borrowed from the test's holder; the thread does not close it.
  HANDLE hGo;
  DWORD dwPriorityAtEnd;
  BOOL bBackgroundAtEnd;
};

// Stays blocked until the test sets hGo, then records its own priority and background mode as the
// last thing it does. The exit code 7 is checked by the test that closes the creating handle.
DWORD WINAPI WaitForGate(LPVOID pv) {
  GateArgs* pArgs = static_cast<GateArgs*>(pv);
  WaitForSingleObject(pArgs->hGo, INFINITE);
  pArgs->dwPriorityAtEnd = static_cast<DWORD>(GetThreadPriority(GetCurrentThread()));
  VtStandinGetThreadBackgroundMode(GetCurrentThread(), &pArgs->bBackgroundAtEnd);
  return 7;
}

// The gate is still shut while the exit code is read, so the thread cannot have ended and
// STILL_ACTIVE does not depend on timing.
TEST(Threads, ARunningThreadIsStillActive) {
  CHandleHolder hGo(CreateEventW(NULL, TRUE, FALSE, NULL));
  GateArgs args{hGo, 0, FALSE};
  CHandleHolder hThread(CreateThread(NULL, 0, &WaitForGate, &args, 0, NULL));
  DWORD dwExitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(hThread, &dwExitCode));
  EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), dwExitCode);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hThread, 0));
  SetEvent(hGo);
  // This wait also keeps args and hGo alive until the thread has stopped using them.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, kEventually));
}

// The duplicate is made before the original handle is closed. Without it nothing would be left
// through which to see the thread's end and its exit code.
TEST(Threads, ClosingTheHandleLetsTheThreadRunOn) {
  CHandleHolder hGo(CreateEventW(NULL, TRUE, FALSE, NULL));
  GateArgs args{hGo, 0, FALSE};
  HANDLE hThread = CreateThread(NULL, 0, &WaitForGate, &args, 0, NULL);
  CHandleHolder hCopy;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), hThread, GetCurrentProcess(), hCopy.Address(), 0,
                              FALSE, DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(CloseHandle(hThread));
  // The gate opens only after the close, so the thread's remaining work and its exit code 7 come
  // after its first handle has gone.
  SetEvent(hGo);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hCopy, kEventually));
  DWORD dwExitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(hCopy, &dwExitCode));
  EXPECT_EQ(7u, dwExitCode);
}

// A worker publishes a handle to itself; another thread changes its priority through it.
struct SelfHandleArgs {
  HANDLE hPublished;   // set before hReady
  HANDLE hReady;
  HANDLE hGo;
  int nPriorityAtEnd;
};

// GetCurrentThread gives a pseudo-handle that means whichever thread uses it, so passing it on
// would name the receiver. DuplicateHandle turns it into a real handle to this thread, which
// others can use.
DWORD WINAPI PublishSelfThenWait(LPVOID pv) {
  SelfHandleArgs* pArgs = static_cast<SelfHandleArgs*>(pv);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &pArgs->hPublished,
                  0, FALSE, DUPLICATE_SAME_ACCESS);
  SetEvent(pArgs->hReady);
  WaitForSingleObject(pArgs->hGo, INFINITE);
  pArgs->nPriorityAtEnd = GetThreadPriority(GetCurrentThread());
  // The worker closes the handle it published, so the test may use hPublished only until it sets
  // hGo.
  CloseHandle(pArgs->hPublished);
  return 0;
}

// The priority is set through the published handle and then read in two other ways: through the
// handle from CreateThread, and by the worker itself just before it ends.
TEST(Threads, ADuplicatedPseudoHandleLetsAnotherThreadSetThePriority) {
  CHandleHolder hReady(CreateEventW(NULL, TRUE, FALSE, NULL));
  CHandleHolder hGo(CreateEventW(NULL, TRUE, FALSE, NULL));
  SelfHandleArgs args{NULL, hReady, hGo, 0};
  CHandleHolder hThread(CreateThread(NULL, 0, &PublishSelfThenWait, &args, 0, NULL));
  // Until hReady is set, args.hPublished may still be NULL.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hReady, kEventually));
  ASSERT_TRUE(SetThreadPriority(args.hPublished, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, GetThreadPriority(hThread)) << "two handles, one thread";
  SetEvent(hGo);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, kEventually));
  EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, args.nPriorityAtEnd);
}

// 3 and -3 lie just outside the range from LOWEST (-2) to HIGHEST (2), which catches a check that
// only compares against the far IDLE and TIME_CRITICAL values.
TEST(Threads, OnlyTheDocumentedPrioritiesAreAccepted) {
  const struct {
    int nPriority;
    BOOL bAccepted;
  } cases[] = {
      {THREAD_PRIORITY_IDLE, TRUE},         {THREAD_PRIORITY_LOWEST, TRUE},
      {THREAD_PRIORITY_BELOW_NORMAL, TRUE}, {THREAD_PRIORITY_NORMAL, TRUE},
      {THREAD_PRIORITY_ABOVE_NORMAL, TRUE}, {THREAD_PRIORITY_HIGHEST, TRUE},
      {THREAD_PRIORITY_TIME_CRITICAL, TRUE}, {3, FALSE},
      {-3, FALSE},                          {THREAD_PRIORITY_ERROR_RETURN, FALSE},
  };
  // Runs on a thread of its own, so the priorities it sets end with it and do not stay on the
  // thread that runs the other tests.
  std::thread([&] {
    for (const auto& c : cases) {
      SetLastError(0);
      EXPECT_EQ(c.bAccepted, SetThreadPriority(GetCurrentThread(), c.nPriority)) << c.nPriority;
      if (c.bAccepted) {
        EXPECT_EQ(c.nPriority, GetThreadPriority(GetCurrentThread()));
      } else {
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError()) << c.nPriority;
        // A refused value must leave the old priority in force. For THREAD_PRIORITY_ERROR_RETURN
        // this also shows that reading the priority did not fail.
        EXPECT_NE(c.nPriority, GetThreadPriority(GetCurrentThread()));
      }
    }
  }).join();
}

TEST(Threads, BackgroundModeAppliesToTheCallingThreadOnly) {
  CHandleHolder hGo(CreateEventW(NULL, TRUE, FALSE, NULL));
  // bBackgroundAtEnd starts as TRUE, so the FALSE expected at the end must have been written by
  // the worker.
  GateArgs args{hGo, 0, TRUE};
  CHandleHolder hThread(CreateThread(NULL, 0, &WaitForGate, &args, 0, NULL));
  SetLastError(0);
  // The handle is valid but names another thread, and the mode can be changed only by the thread
  // it applies to.
  EXPECT_FALSE(SetThreadPriority(hThread, THREAD_MODE_BACKGROUND_BEGIN));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  SetEvent(hGo);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, kEventually));
  EXPECT_FALSE(args.bBackgroundAtEnd);
}

// Walks one thread through the whole cycle: an end without a begin is refused, a begin works once,
// a second begin is refused, and the end restores the first state. A separate thread gives a known
// starting state and keeps the mode away from the other tests.
TEST(Threads, BackgroundModeBeginsAndEndsOnce) {
  std::thread([] {
    BOOL bBackground = TRUE;
    ASSERT_TRUE(VtStandinGetThreadBackgroundMode(GetCurrentThread(), &bBackground));
    EXPECT_FALSE(bBackground);
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END));
    EXPECT_EQ(static_cast<DWORD>(ERROR_THREAD_MODE_NOT_BACKGROUND), GetLastError());

    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN));
    VtStandinGetThreadBackgroundMode(GetCurrentThread(), &bBackground);
    EXPECT_TRUE(bBackground);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN));
    EXPECT_EQ(static_cast<DWORD>(ERROR_THREAD_MODE_ALREADY_BACKGROUND), GetLastError());
    // An ordinary priority set meanwhile is kept apart from the mode.
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(THREAD_PRIORITY_HIGHEST, GetThreadPriority(GetCurrentThread()));

    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END));
    VtStandinGetThreadBackgroundMode(GetCurrentThread(), &bBackground);
    EXPECT_FALSE(bBackground);
  }).join();
}

// The thread comes from std::thread, so its handle exists only because the thread duplicated its
// own pseudo-handle. That handle must still become signalled when the thread ends.
TEST(Threads, AThreadNotStartedByCreateThreadSignalsItsHandleAtItsEnd) {
  CHandleHolder hGo(CreateEventW(NULL, TRUE, FALSE, NULL));
  CHandleHolder hReady(CreateEventW(NULL, TRUE, FALSE, NULL));
  HANDLE hPublished = NULL;
  std::thread other([&] {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &hPublished, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    SetEvent(hReady);
    WaitForSingleObject(hGo, INFINITE);
  });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hReady, kEventually));
  // Takes over the published handle and closes it. hPublished is read only after hReady, which the
  // thread sets once the handle has been written.
  CHandleHolder hOther(hPublished);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hOther, 0));
  // Has to come before the join, since the thread waits for this event without a limit.
  SetEvent(hGo);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hOther, kEventually));
  other.join();
}

// The values -2 and -1 are fixed constants, not entries in a handle table, which is why closing
// one can succeed and leave it usable.
TEST(Threads, PseudoHandlesNameTheCaller) {
  EXPECT_EQ(reinterpret_cast<HANDLE>(-2), GetCurrentThread());
  EXPECT_EQ(reinterpret_cast<HANDLE>(-1), GetCurrentProcess());
  EXPECT_EQ(GetCurrentThreadId(), GetThreadId(GetCurrentThread()));
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));   // closing a pseudo-handle does nothing
  // The caller is still running, so its own thread object is not signalled.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(GetCurrentThread(), 0));
}

// The request fails with NULL and does not fall back to a thread that starts at once, which would
// surprise a caller counting on the suspension.
TEST(Threads, SuspendedCreationIsNotSupported) {
  SetLastError(0);
  EXPECT_EQ(NULL, CreateThread(NULL, 0, &ReturnParameter, NULL, CREATE_SUSPENDED, NULL));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
}

TEST(Threads, LastErrorIsPerThread) {
  SetLastError(1234);
  std::thread([] {
    EXPECT_EQ(0u, GetLastError());
    // The join makes sure this 5 has been stored before the outer thread looks at its own 1234.
    SetLastError(5);
  }).join();
  EXPECT_EQ(1234u, GetLastError());
}

}  // namespace
