// Kernel objects behind HANDLE: the process-wide handle table and the objects it refers to.
//
// Lock order: the handle table's lock and the kernel lock are never held together. The kernel
// lock (KernelLock) guards every object's signal state and waiter list; waits block on their
// own condition variable under it, so one SetEvent wakes only the threads waiting on that event.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace vt_standin {

std::mutex& KernelLock();

class KernelObject;

// One blocked WaitFor... call; registered with every object it waits on. As on Windows, the wait
// is satisfied by the thread that signals an object, not later by the waiter: a waiter released
// by SetEvent stays released even if the event is reset before it runs again. Guarded by
// KernelLock.
struct Waiter {
  std::condition_variable m_cvWoken;
  const std::vector<std::shared_ptr<KernelObject>>* m_pObjects = nullptr;
  bool m_bWaitAll = false;
  bool m_bSatisfied = false;
  DWORD m_dwResult = WAIT_TIMEOUT;   // the WAIT_OBJECT_0 + n the wait ended with
};

class KernelObject {
 public:
  enum class Kind { Event, Thread, Process };

  explicit KernelObject(Kind kind) : m_kind(kind) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  Kind GetKind() const { return m_kind; }

  // All under KernelLock.
  virtual bool IsSignaledLocked() const = 0;
  // A satisfied wait takes the object (an auto-reset event resets).
  virtual void AcquireLocked() {}
  void AddWaiterLocked(Waiter* pWaiter) { m_waiters.push_back(pWaiter); }
  void RemoveWaiterLocked(Waiter* pWaiter);
  size_t WaiterCountLocked() const { return m_waiters.size(); }
  // Called when the object becomes signalled: satisfies the waits it completes, oldest first,
  // while it stays signalled.
  void WakeWaitersLocked();

 private:
  const Kind m_kind;
  std::vector<Waiter*> m_waiters;  // guarded by KernelLock
};

using ObjectRef = std::shared_ptr<KernelObject>;

class ThreadObject final : public KernelObject {
 public:
  ThreadObject();

  DWORD ThreadId() const { return m_dwThreadId; }
  bool IsSignaledLocked() const override { return m_bEnded; }
  void FinishLocked(DWORD dwExitCode);
  DWORD ExitCodeLocked() const;   // STILL_ACTIVE while it runs

  // Read and written by any thread holding a handle; no ordering with other state.
  std::atomic<int> m_nPriority{THREAD_PRIORITY_NORMAL};
  // Written only by the thread itself (background mode applies to the calling thread).
  std::atomic<bool> m_bBackground{false};

 private:
  const DWORD m_dwThreadId;
  bool m_bEnded = false;    // guarded by KernelLock
  DWORD m_dwExitCode = 0;   // guarded by KernelLock
};

// NULL when the table cannot grow (the caller reports ERROR_NOT_ENOUGH_MEMORY).
HANDLE InsertHandle(ObjectRef object);
// Resolves the pseudo-handles too; empty for an invalid or closed handle.
ObjectRef LookupHandle(HANDLE hObject);

// The calling thread's object; a thread not created by CreateThread gets one on first use,
// signalled when the thread ends.
std::shared_ptr<ThreadObject> CurrentThreadObject();
// Gives a new thread its object before its start routine runs.
void AdoptThreadObject(std::shared_ptr<ThreadObject> thread);

}  // namespace vt_standin
