#include "baseclasses/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "baseclasses/sync.h"
#include "tests/baseclasses/kit_test_support.h"

namespace {

// What a worker saw and when it got there, outside the thread object, so that it can be read
// after the object is gone.
struct CWorkerRecord {
  CAMEvent started{TRUE};
  CAMEvent release{TRUE};
  std::atomic<bool> bFinished{false};
  std::atomic<HRESULT> hrCoInitialize{E_FAIL};
  std::atomic<HRESULT> hrCoInitializeMta{E_FAIL};
};

const DWORD kWorkerExitCode = 0x1234;

class CTestWorker : public CAMThread {
 public:
  explicit CTestWorker(CWorkerRecord* pRecord) : m_pRecord(pRecord) {}
  ~CTestWorker() override { Close(); }

  DWORD ThreadProc() override {
    CWorkerRecord* pRecord = m_pRecord;
    // The worker is in the multithreaded apartment: an apartment-threaded entry is refused and
    // a second multithreaded one is counted (and balanced here).
    pRecord->hrCoInitialize = CoInitialize(NULL);
    const HRESULT hrMta = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    pRecord->hrCoInitializeMta = hrMta;
    if (SUCCEEDED(hrMta)) CoUninitialize();
    pRecord->started.Set();
    pRecord->release.Wait(kGenerousWaitMs);
    pRecord->bFinished = true;
    return kWorkerExitCode;
  }

  HANDLE Handle() const { return m_hThread; }

 private:
  CWorkerRecord* const m_pRecord;
};

// Ends the thread only from its own destructor, before CAMThread's: that the object is gone with
// the thread finished shows CAMThread's destructor waited.
class CReleasingWorker : public CAMThread {
 public:
  explicit CReleasingWorker(CWorkerRecord* pRecord) : m_pRecord(pRecord) {}
  ~CReleasingWorker() override { m_pRecord->release.Set(); }

  DWORD ThreadProc() override {
    CWorkerRecord* pRecord = m_pRecord;  // nothing of this object is touched after started
    pRecord->started.Set();
    pRecord->release.Wait(kGenerousWaitMs);
    pRecord->bFinished = true;
    return 0;
  }

 private:
  CWorkerRecord* const m_pRecord;
};

class CThrowingWorker : public CAMThread {
 public:
  ~CThrowingWorker() override { Close(); }
  DWORD ThreadProc() override { throw 42; }
  HANDLE Handle() const { return m_hThread; }
};

}  // namespace

TEST(CAMThreadTest, RunsThreadProcInTheMultithreadedApartment) {
  CWorkerRecord record;
  CTestWorker worker(&record);
  ASSERT_TRUE(worker.Create());
  ASSERT_TRUE(record.started.Wait(kGenerousWaitMs));
  EXPECT_EQ(RPC_E_CHANGED_MODE, record.hrCoInitialize.load());
  EXPECT_EQ(S_FALSE, record.hrCoInitializeMta.load());
  record.release.Set();
}

TEST(CAMThreadTest, CreateRefusesWhileAHandleIsHeldAndCloseWaitsForTheEnd) {
  CWorkerRecord record;
  CTestWorker worker(&record);
  EXPECT_FALSE(worker.ThreadExists());
  ASSERT_TRUE(worker.Create());
  ASSERT_TRUE(record.started.Wait(kGenerousWaitMs));
  EXPECT_TRUE(worker.ThreadExists());
  HANDLE hFirst = worker.Handle();
  EXPECT_FALSE(worker.Create()) << "a second thread while one is held";
  EXPECT_EQ(hFirst, worker.Handle());

  // Ended but not closed: the handle is kept, and so is the refusal.
  record.release.Set();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.Handle(), kGenerousWaitMs));
  DWORD dwExitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(worker.Handle(), &dwExitCode));
  EXPECT_EQ(kWorkerExitCode, dwExitCode) << "ThreadProc's result is the exit code";
  EXPECT_TRUE(worker.ThreadExists());
  EXPECT_FALSE(worker.Create());

  worker.Close();
  EXPECT_FALSE(worker.ThreadExists());
  worker.Close();  // nothing to close

  // Startable again once closed; Close waits for a thread still running.
  record.started.Reset();
  record.release.Reset();
  record.bFinished = false;
  ASSERT_TRUE(worker.Create());
  ASSERT_TRUE(record.started.Wait(kGenerousWaitMs));
  record.release.Set();
  worker.Close();
  EXPECT_TRUE(record.bFinished.load());
}

TEST(CAMThreadTest, DestructorWaitsForARemainingThread) {
  CWorkerRecord record;
  CReleasingWorker* pWorker = new CReleasingWorker(&record);
  ASSERT_TRUE(pWorker->Create());
  ASSERT_TRUE(record.started.Wait(kGenerousWaitMs));
  delete pWorker;
  EXPECT_TRUE(record.bFinished.load());
}

TEST(CAMThreadTest, ExceptionFromThreadProcEndsOnlyTheThread) {
  CThrowingWorker worker;
  ASSERT_TRUE(worker.Create());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.Handle(), kGenerousWaitMs));
  DWORD dwExitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(worker.Handle(), &dwExitCode));
  EXPECT_EQ(static_cast<DWORD>(E_UNEXPECTED), dwExitCode);
}
