// Critical sections: re-entrant, mutually exclusive.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "handle_holder.h"

namespace {

class CriticalSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&m_cs); }
  void TearDown() override { DeleteCriticalSection(&m_cs); }

  CRITICAL_SECTION m_cs;
};

struct TryArgs {
  CRITICAL_SECTION* pcs;
  BOOL bEntered;
};

DWORD WINAPI TryEnterFromAnotherThread(LPVOID pv) {
  TryArgs* pArgs = static_cast<TryArgs*>(pv);
  pArgs->bEntered = TryEnterCriticalSection(pArgs->pcs);
  if (pArgs->bEntered) LeaveCriticalSection(pArgs->pcs);
  return 0;
}

BOOL TryEnterElsewhere(CRITICAL_SECTION* pcs) {
  TryArgs args{pcs, FALSE};
  CHandleHolder hThread(CreateThread(NULL, 0, &TryEnterFromAnotherThread, &args, 0, NULL));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, INFINITE));
  return args.bEntered;
}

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
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(4, threads.data(), TRUE, INFINITE));
  for (HANDLE hThread : threads) CloseHandle(hThread);
  EXPECT_EQ(4 * 20000, nCounter);
}

TEST(Interlocked, OperationsReturnWhatWindowsReturns) {
  LONG volatile nValue = 5;
  EXPECT_EQ(6, InterlockedIncrement(&nValue));            // the new value
  EXPECT_EQ(5, InterlockedDecrement(&nValue));
  EXPECT_EQ(5, InterlockedExchange(&nValue, 9));          // the old value
  EXPECT_EQ(9, InterlockedExchangeAdd(&nValue, 2));       // the old value
  EXPECT_EQ(11, InterlockedCompareExchange(&nValue, 1, 7));   // no match: unchanged
  EXPECT_EQ(11, nValue);
  EXPECT_EQ(11, InterlockedCompareExchange(&nValue, 1, 11));
  EXPECT_EQ(1, nValue);
  int target = 0;
  PVOID volatile pValue = nullptr;
  EXPECT_EQ(nullptr, InterlockedCompareExchangePointer(&pValue, &target, nullptr));
  EXPECT_EQ(&target, InterlockedExchangePointer(&pValue, nullptr));
}

}  // namespace
