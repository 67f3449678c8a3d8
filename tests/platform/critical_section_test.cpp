// Critical sections (re-entrant, mutually exclusive) and the condition variables that sleep on
// them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handle_holder.h"

namespace {

// Gives each test a fresh section. A test must have left it completely, and joined the threads
// that use it, before TearDown deletes it.
class CriticalSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&m_cs); }
  void TearDown() override { DeleteCriticalSection(&m_cs); }

  CRITICAL_SECTION m_cs;
};

// Carries the question to the other thread and the answer back. It lives on the caller's stack, so
// the caller has to wait for the thread before returning.
struct TryArgs {
  CRITICAL_SECTION* pcs;
  BOOL bEntered;
};

DWORD WINAPI TryEnterFromAnotherThread(LPVOID pv) {
  TryArgs* pArgs = static_cast<TryArgs*>(pv);
  pArgs->bEntered = TryEnterCriticalSection(pArgs->pcs);
  // Only the thread that entered may leave, so a successful try is undone here and the probe does
  // not change who holds the section.
  if (pArgs->bEntered) LeaveCriticalSection(pArgs->pcs);
  return 0;
}

// Tells whether the section is free for others. A second thread is needed because a try by the
// owner succeeds however often it already holds the section. The unbounded wait is enough to keep
// args alive, and the try itself does not block.
BOOL TryEnterElsewhere(CRITICAL_SECTION* pcs) {
  TryArgs args{pcs, FALSE};
  CHandleHolder hThread(CreateThread(NULL, 0, &TryEnterFromAnotherThread, &args, 0, NULL));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, INFINITE));
  return args.bEntered;
}

// Each enter, tried or plain, adds one to the hold count and each leave takes one off: three
// enters and two leaves leave 1, so others are refused; the third leave brings it to 0 and lets
// them in.
TEST_F(CriticalSectionTest, TheOwnerReentersAndOthersWaitForTheLastLeave) {
  EnterCriticalSection(&m_cs);
  ASSERT_TRUE(TryEnterCriticalSection(&m_cs));
  EnterCriticalSection(&m_cs);
  LeaveCriticalSection(&m_cs);
  LeaveCriticalSection(&m_cs);
  EXPECT_FALSE(TryEnterElsewhere(&m_cs)) << "held once more, yet another thread entered";
  LeaveCriticalSection(&m_cs);
  EXPECT_TRUE(TryEnterElsewhere(&m_cs));
}

// One instance is shared by all the threads, which only read its fields; the counter it points to
// is what they change.
struct CounterArgs {
  CRITICAL_SECTION* pcs;
  long* pnCounter;   // guarded by *pcs
  int cIncrements;
};

DWORD WINAPI IncrementUnderLock(LPVOID pv) {
  CounterArgs* pArgs = static_cast<CounterArgs*>(pv);
  for (int i = 0; i < pArgs->cIncrements; ++i) {
    EnterCriticalSection(pArgs->pcs);
    EnterCriticalSection(pArgs->pcs);   // re-entered under contention too
    // Read and write are separate steps on a plain long, so two threads inside at once would both
    // write the same nRead + 1 and the total would come out short.
    const long nRead = *pArgs->pnCounter;
    *pArgs->pnCounter = nRead + 1;
    LeaveCriticalSection(pArgs->pcs);
    LeaveCriticalSection(pArgs->pcs);
  }
  return 0;
}

TEST_F(CriticalSectionTest, ContendedIncrementsAreNeverLost) {
  long nCounter = 0;
  CounterArgs args{&m_cs, &nCounter, 20000};
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(CreateThread(NULL, 0, &IncrementUnderLock, &args, 0, NULL));
  // Waiting for all threads first makes the unlocked read of nCounter below valid: nobody is left
  // to write it.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(4, threads.data(), TRUE, INFINITE));
  for (HANDLE hThread : threads) CloseHandle(hThread);
  EXPECT_EQ(4 * 20000, nCounter);
}

// Each call works on the value the previous one left: 5, 6, 5, 9, 11, 11 after the failed
// exchange, then 1. Reordering the lines changes the expected numbers.
TEST(Interlocked, OperationsReturnWhatWindowsReturns) {
  LONG volatile nValue = 5;
  EXPECT_EQ(6, InterlockedIncrement(&nValue));            // the new value
  EXPECT_EQ(5, InterlockedDecrement(&nValue));
  EXPECT_EQ(5, InterlockedExchange(&nValue, 9));          // the old value
  EXPECT_EQ(9, InterlockedExchangeAdd(&nValue, 2));       // the old value
  EXPECT_EQ(11, InterlockedCompareExchange(&nValue, 1, 7));   // no match: unchanged
  EXPECT_EQ(11, nValue);
  // The comparand matches, so 1 is stored, yet the result is still the old 11. A caller detects
  // success by comparing the result with the comparand.
  EXPECT_EQ(11, InterlockedCompareExchange(&nValue, 1, 11));
  EXPECT_EQ(1, nValue);
  int target = 0;
  PVOID volatile pValue = nullptr;
  EXPECT_EQ(nullptr, InterlockedCompareExchangePointer(&pValue, &target, nullptr));
  EXPECT_EQ(&target, InterlockedExchangePointer(&pValue, nullptr));
}

// ---- condition variables

// A generous bound for "this sleep ends once the other thread wakes it": a lost wake-up fails
// the test instead of hanging it.
const DWORD kEventually = 10000;

// Sleepers run SleepUntil on their own threads and share the counters below with the test under
// m_cs. A test starts them, changes their condition and wakes them under the section, then joins
// them before the fixture goes away.
class ConditionVariableTest : public CriticalSectionTest {
 protected:
  void SetUp() override {
    CriticalSectionTest::SetUp();
    InitializeConditionVariable(&m_cv);
  }

  // Starts cThreads sleepers and returns once every one is asleep on m_cv.
  void StartSleepers(LPTHREAD_START_ROUTINE pfn, int cThreads) {
    for (int i = 0; i < cThreads; ++i) {
      m_threads.push_back(CreateThread(NULL, 0, pfn, this, 0, NULL));
    }
    const DWORD dwStart = GetTickCount();
    // A sleeper holds m_cs from counting itself until the sleep releases it, so reading the full
    // count under m_cs proves that every thread has reached its sleep, not merely started.
    while (Read(m_cAsleep) < cThreads) {
      // Unsigned subtraction gives the right elapsed time even if GetTickCount wraps to 0 in
      // between.
      ASSERT_LT(GetTickCount() - dwStart, kEventually) << "the sleepers did not go to sleep";
      Sleep(1);
    }
  }
  // Must run before the test ends, since the sleepers use the fixture through a raw pointer. A
  // single wait takes at most MAXIMUM_WAIT_OBJECTS (64) handles, which limits how many sleepers
  // can be started.
  void JoinSleepers() {
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(static_cast<DWORD>(m_threads.size()),
                                                    m_threads.data(), TRUE, kEventually));
    for (HANDLE hThread : m_threads) CloseHandle(hThread);
    m_threads.clear();
  }
  // Takes a reference so that the value is loaded inside the section; a parameter passed by value
  // would be read by the caller before the lock is taken.
  int Read(const int& nValue) {
    EnterCriticalSection(&m_cs);
    const int nRead = nValue;
    LeaveCriticalSection(&m_cs);
    return nRead;
  }

  // A sleeper counts itself asleep and sleeps (bounded) until its condition holds.
  template <class TCondition>
  void SleepUntil(TCondition condition) {
    EnterCriticalSection(&m_cs);
    ++m_cAsleep;   // seen by the test only once this thread sleeps and leaves the section
    // The condition is tested again after every wake-up, because a sleep may end without a wake
    // and another sleeper may have used up what this one was woken for.
    while (!condition()) {
      // The section is held again when this returns, after a timeout too, so the condition is read
      // under the lock and the single leave below fits both ways out of the loop.
      if (!SleepConditionVariableCS(&m_cv, &m_cs, kEventually)) {
        ++m_cTimedOut;
        break;
      }
    }
    LeaveCriticalSection(&m_cs);
  }

  CONDITION_VARIABLE m_cv;
  // All guarded by m_cs.
  int m_cAsleep = 0;
  // Stays 0 when every sleeper was woken in time; the tests check it because a timed-out sleeper
  // still ends normally.
  int m_cTimedOut = 0;
  int m_nGeneration = 0;   // raised once for WakeAll
  int m_cTokens = 0;       // one per WakeConditionVariable
  std::vector<HANDLE> m_threads;

  // The condition stays true once the generation is raised, so one change lets any number of
  // sleepers through.
  static DWORD WINAPI SleepUntilNextGeneration(LPVOID pv) {
    ConditionVariableTest* pTest = static_cast<ConditionVariableTest*>(pv);
    pTest->SleepUntil([pTest] { return pTest->m_nGeneration > 0; });
    return 0;
  }
  // The condition consumes what it finds: a sleeper that passes takes one token, and one that
  // finds none goes back to sleep. It runs under m_cs, so two sleepers cannot take the same token.
  static DWORD WINAPI SleepUntilToken(LPVOID pv) {
    ConditionVariableTest* pTest = static_cast<ConditionVariableTest*>(pv);
    pTest->SleepUntil([pTest] {
      if (pTest->m_cTokens == 0) return false;
      --pTest->m_cTokens;
      return true;
    });
    return 0;
  }
};

TEST_F(ConditionVariableTest, ATimedSleepEndsWithErrorTimeoutHoldingTheSectionAgain) {
  EnterCriticalSection(&m_cs);
  SetLastError(0);
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(SleepConditionVariableCS(&m_cv, &m_cs, 20));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), GetLastError());
  EXPECT_GE(GetTickCount64() - start, 20u);   // the sleep did not end early
  // The failed sleep must still return as owner. A try on this thread would prove nothing, so
  // another thread has to be turned away.
  EXPECT_FALSE(TryEnterElsewhere(&m_cs)) << "the section was not taken back";
  LeaveCriticalSection(&m_cs);
}

TEST_F(ConditionVariableTest, WakeAllEndsEverySleep) {
  StartSleepers(&SleepUntilNextGeneration, 6);
  EnterCriticalSection(&m_cs);
  // Raised under the section before the wake, so that a sleeper cannot test the old value and fall
  // asleep after the wake has gone by.
  ++m_nGeneration;
  WakeAllConditionVariable(&m_cv);
  LeaveCriticalSection(&m_cs);
  JoinSleepers();
  EXPECT_EQ(0, Read(m_cTimedOut));
}

// Four tokens with one wake each must end four sleeps. A lost wake shows as a timeout, and
// m_cTokens back at 0 shows that each sleeper took exactly one.
TEST_F(ConditionVariableTest, EachWakeEndsAnotherSleep) {
  const int kSleepers = 4;
  StartSleepers(&SleepUntilToken, kSleepers);
  for (int i = 0; i < kSleepers; ++i) {
    EnterCriticalSection(&m_cs);
    ++m_cTokens;
    WakeConditionVariable(&m_cv);
    LeaveCriticalSection(&m_cs);
  }
  JoinSleepers();
  EXPECT_EQ(0, Read(m_cTimedOut));
  EXPECT_EQ(0, Read(m_cTokens));
}

struct RefusedHoldCase {
  const char* name;
  int cEnters;   // how often the caller holds the section when it asks to sleep
};

class ConditionVariableRefusal : public ConditionVariableTest,
                                 public ::testing::WithParamInterface<RefusedHoldCase> {};

// A sleep releases one level of the hold, so it makes sense only at a count of exactly 1; 0 and 2
// are refused. With INFINITE, a sleep that was accepted by mistake would hang here, since nothing
// wakes it.
TEST_P(ConditionVariableRefusal, SleepsOnlyOnASectionHeldOnce) {
  const RefusedHoldCase& c = GetParam();
  for (int i = 0; i < c.cEnters; ++i) EnterCriticalSection(&m_cs);
  SetLastError(0);
  EXPECT_FALSE(SleepConditionVariableCS(&m_cv, &m_cs, INFINITE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
  // Undoes exactly the enters made above, so the final probe succeeds only if the refused call
  // neither released nor added a hold.
  for (int i = 0; i < c.cEnters; ++i) LeaveCriticalSection(&m_cs);
  EXPECT_TRUE(TryEnterElsewhere(&m_cs)) << "the refusal changed the section's hold";
}

INSTANTIATE_TEST_SUITE_P(Holds, ConditionVariableRefusal,
                         ::testing::Values(RefusedHoldCase{"NotHeld", 0},
                                           RefusedHoldCase{"HeldTwice", 2}),
                         [](const ::testing::TestParamInfo<RefusedHoldCase>& info) {
                           // The result becomes part of the test's name, so the case names are
                           // limited to letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
