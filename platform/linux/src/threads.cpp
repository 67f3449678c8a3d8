// Threads: creation over pthreads, thread objects and identifiers, priorities, background
// mode, the per-thread last error, Sleep.
#include <vt_standin.h>

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "kernel_objects.h"

namespace vt_standin {

namespace {

// One value per thread, so a failure on one thread cannot overwrite the code another is about to
// read.
thread_local DWORD t_dwLastError = ERROR_SUCCESS;

// Thread identifiers are multiples of 4, as on Windows, and never reused in a process.
std::atomic<DWORD> g_nextThreadId{0x1000};

// The calling thread's object. A thread adopted on first use (the program's threads, std::thread)
// signals its object when it ends; a CreateThread thread signals from its start routine, which
// also knows the exit code.
struct CurrentThread {
  std::shared_ptr<ThreadObject> m_thread;
  bool m_bAdopted = false;

  // Runs as the thread ends. An adopted thread has no known result and reports 0; for a
  // CreateThread thread m_bAdopted is false, which keeps the exit code stored by ThreadTrampoline.
  ~CurrentThread() {
    if (m_bAdopted && m_thread) {
      std::lock_guard<std::mutex> lock(KernelLock());
      m_thread->FinishLocked(0);
    }
  }
};
thread_local CurrentThread t_current;

// Carries the arguments from CreateThread to the new thread. ThreadTrampoline deletes it once the
// thread has started; if pthread_create fails, CreateThread does.
struct ThreadStart {
  std::shared_ptr<ThreadObject> m_thread;
  LPTHREAD_START_ROUTINE m_pfnStart;
  LPVOID m_pvParameter;
};

void* ThreadTrampoline(void* pv) {
  ThreadStart* pStart = static_cast<ThreadStart*>(pv);
  std::shared_ptr<ThreadObject> thread = std::move(pStart->m_thread);
  LPTHREAD_START_ROUTINE pfnStart = pStart->m_pfnStart;
  LPVOID pvParameter = pStart->m_pvParameter;
  delete pStart;
  // Must come before the start routine, so that GetCurrentThreadId inside it finds this object,
  // and thus the id that CreateThread reports, instead of adopting a second one.
  AdoptThreadObject(thread);
  const DWORD dwExitCode = pfnStart(pvParameter);
  // Taken only after the start routine has returned, so user code does not run under the kernel
  // lock. Being declared after thread, the lock is released before that reference is dropped.
  std::lock_guard<std::mutex> lock(KernelLock());
  thread->FinishLocked(dwExitCode);
  return nullptr;
}

// The thread hThread designates, kept alive by *pHolder; NULL with ERROR_INVALID_HANDLE.
ThreadObject* ResolveThread(HANDLE hThread, ObjectRef* pHolder) {
  *pHolder = LookupHandle(hThread);
  // The kind check is what makes the static_cast below valid, since a handle can designate other
  // kinds of object.
  if (!*pHolder || (*pHolder)->GetKind() != KernelObject::Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<ThreadObject*>(pHolder->get());
}

bool IsOrdinaryPriority(int nPriority) {
  switch (nPriority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// Background mode concerns the calling thread only; the error codes are Windows'.
BOOL SetBackgroundMode(ThreadObject* pThread, bool bBegin) {
  // If the current thread's object could not be allocated, this compares with null and fails as
  // for a foreign thread.
  if (pThread != CurrentThreadObject().get()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The test and the store need not be one atomic step, because only the thread itself gets past
  // the check above.
  if (pThread->m_bBackground.load() == bBegin) {
    SetLastError(bBegin ? ERROR_THREAD_MODE_ALREADY_BACKGROUND : ERROR_THREAD_MODE_NOT_BACKGROUND);
    return FALSE;
  }
  pThread->m_bBackground.store(bBegin);
  return TRUE;
}

}  // namespace

ThreadObject::ThreadObject()
    : KernelObject(Kind::Thread), m_dwThreadId(g_nextThreadId.fetch_add(4)) {}

// The caller holds KernelLock, so nobody who also takes it sees the thread ended without its exit
// code.
void ThreadObject::FinishLocked(DWORD dwExitCode) {
  m_dwExitCode = dwExitCode;
  m_bEnded = true;
  WakeWaitersLocked();
}

// A thread that returns the value of STILL_ACTIVE itself cannot be told from a running one by this
// result.
DWORD ThreadObject::ExitCodeLocked() const { return m_bEnded ? m_dwExitCode : STILL_ACTIVE; }

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  if (!t_current.m_thread) {
    // Without memory there is no object to hand out; the callers report an invalid handle.
    t_current.m_thread.reset(new (std::nothrow) ThreadObject());
    // Set even when the allocation failed: the next call then tries again, and the destructor
    // checks m_thread before using it.
    t_current.m_bAdopted = true;
  }
  return t_current.m_thread;
}

// Call this before anything on the thread asks for CurrentThreadObject; an object adopted earlier
// would be replaced here without being marked as ended.
void AdoptThreadObject(std::shared_ptr<ThreadObject> thread) {
  t_current.m_thread = std::move(thread);
  t_current.m_bAdopted = false;
}

}  // namespace vt_standin

using namespace vt_standin;

DWORD WINAPI GetLastError(void) { return t_dwLastError; }

void WINAPI SetLastError(DWORD dwErrCode) { t_dwLastError = dwErrCode; }

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
  // Refused outright, because the thread would otherwise start running at once.
  if (dwCreationFlags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return NULL;
  }
  if ((dwCreationFlags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) || !lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  std::shared_ptr<ThreadObject> thread(new (std::nothrow) ThreadObject());
  // Each step runs only if the one before succeeded, so the single test of hThread covers all
  // three. Deleting a null pStart does nothing.
  ThreadStart* pStart = thread ? new (std::nothrow) ThreadStart{thread, lpStartAddress, lpParameter}
                               : nullptr;
  HANDLE hThread = pStart ? InsertHandle(thread) : NULL;
  if (!hThread) {
    delete pStart;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins the pthread: waiting and the exit code go through the ThreadObject, so the system
  // may reclaim the thread when it ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize) {
    // pthread_attr_setstacksize rejects sizes below the minimum, so small requests are raised to
    // it. Zero keeps the default size.
    pthread_attr_setstacksize(&attr, dwStackSize < static_cast<SIZE_T>(PTHREAD_STACK_MIN) ? PTHREAD_STACK_MIN : dwStackSize);
  }
  pthread_t tid;
  // On success pStart belongs to the new thread and may already be deleted, so it must not be
  // touched after this point.
  const int error = pthread_create(&tid, &attr, &ThreadTrampoline, pStart);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    delete pStart;
    CloseHandle(hThread);
    // Set after CloseHandle, so that nothing done there can replace the code.
    SetLastError(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return NULL;
  }
  // The local reference keeps the object alive even if the thread has already finished.
  if (lpThreadId) *lpThreadId = thread->ThreadId();
  return hThread;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  ObjectRef holder;
  ThreadObject* pThread = ResolveThread(hThread, &holder);
  if (!pThread) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // FinishLocked writes the ended flag and the exit code under the same lock, so the two are read
  // as a pair.
  std::lock_guard<std::mutex> lock(KernelLock());
  *lpExitCode = pThread->ExitCodeLocked();
  return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) {
  std::shared_ptr<ThreadObject> thread = CurrentThreadObject();
  // 0 means that no object could be allocated for this thread.
  return thread ? thread->ThreadId() : 0;
}

DWORD WINAPI GetThreadId(HANDLE Thread) {
  ObjectRef holder;
  ThreadObject* pThread = ResolveThread(Thread, &holder);
  if (!pThread) return 0;
  return pThread->ThreadId();
}

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  ObjectRef holder;
  ThreadObject* pThread = ResolveThread(hThread, &holder);
  if (!pThread) return FALSE;
  // Handled first, because IsOrdinaryPriority refuses these two values. They change the mode and
  // leave m_nPriority as it was.
  if (nPriority == THREAD_MODE_BACKGROUND_BEGIN || nPriority == THREAD_MODE_BACKGROUND_END) {
    return SetBackgroundMode(pThread, nPriority == THREAD_MODE_BACKGROUND_BEGIN);
  }
  if (!IsOrdinaryPriority(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The value is recorded for GetThreadPriority; the scheduler is not told here.
  pThread->m_nPriority.store(nPriority);
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  ObjectRef holder;
  ThreadObject* pThread = ResolveThread(hThread, &holder);
  if (!pThread) return THREAD_PRIORITY_ERROR_RETURN;
  return pThread->m_nPriority.load();
}

BOOL WINAPI VtStandinGetThreadBackgroundMode(HANDLE hThread, BOOL* pbBackground) {
  ObjectRef holder;
  ThreadObject* pThread = ResolveThread(hThread, &holder);
  if (!pThread) return FALSE;
  if (!pbBackground) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pbBackground = pThread->m_bBackground.load() ? TRUE : FALSE;
  return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  for (;;) {   // INFINITE sleeps for ever, as on Windows
    // INFINITE is slept in rounds of 1,000,000 ms, repeated without end. A finite 2500 ms becomes
    // 2 s and 500,000,000 ns.
    const DWORD dwChunk = dwMilliseconds == INFINITE ? 1000000 : dwMilliseconds;
    timespec remaining = {static_cast<time_t>(dwChunk / 1000),
                          static_cast<long>(dwChunk % 1000) * 1000000L};
    // A signal interrupts nanosleep, which then stores the time left in remaining; the next call
    // sleeps only that rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
    if (dwMilliseconds != INFINITE) return;
  }
}

BOOL WINAPI SwitchToThread(void) {
  sched_yield();
  return TRUE;
}
