// The handle table, events and the wait functions.
//
// Lock order: g_handleTable's lock and KernelLock are never held together (handles are resolved
// to objects first, then the kernel lock is taken).
#include "kernel_objects.h"

#include <vt_standin.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <unordered_map>

#include "exception_wall.h"

namespace vt_standin {

namespace {

#define VT_PSEUDO_CURRENT_PROCESS ((HANDLE)(LONG_PTR)-1)
#define VT_PSEUDO_CURRENT_THREAD ((HANDLE)(LONG_PTR)-2)

class EventObject final : public KernelObject {
 public:
  EventObject(bool bManualReset, bool bInitialState)
      : KernelObject(Kind::Event), m_bManualReset(bManualReset), m_bSignaled(bInitialState) {}

  bool IsSignaledLocked() const override { return m_bSignaled; }
  void AcquireLocked() override {
    if (!m_bManualReset) m_bSignaled = false;
  }
  void SetLocked() {
    m_bSignaled = true;
    WakeWaitersLocked();
  }
  void ResetLocked() { m_bSignaled = false; }

 private:
  const bool m_bManualReset;
  bool m_bSignaled;   // guarded by KernelLock
};

// The current process: never signalled while anyone can wait on it.
class ProcessObject final : public KernelObject {
 public:
  ProcessObject() : KernelObject(Kind::Process) {}
  bool IsSignaledLocked() const override { return false; }
};

class HandleTable {
 public:
  HANDLE Insert(ObjectRef object) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Values are multiples of 4 like Windows handles, and never reused, so a stale handle
    // fails instead of reaching a newer object.
    const ULONG_PTR value = m_nextValue;
    if (!GuardedCallOr(false, [&] { return m_objects.emplace(value, std::move(object)).second; })) {
      return NULL;
    }
    m_nextValue += 4;
    return reinterpret_cast<HANDLE>(value);
  }

  ObjectRef Lookup(HANDLE hObject) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_objects.find(reinterpret_cast<ULONG_PTR>(hObject));
    return it == m_objects.end() ? ObjectRef() : it->second;
  }

  // The object leaves the table here but is destroyed by the caller, outside the lock.
  ObjectRef Remove(HANDLE hObject) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_objects.find(reinterpret_cast<ULONG_PTR>(hObject));
    if (it == m_objects.end()) return ObjectRef();
    ObjectRef object = std::move(it->second);
    m_objects.erase(it);
    return object;
  }

 private:
  std::mutex m_lock;
  std::unordered_map<ULONG_PTR, ObjectRef> m_objects;  // guarded by m_lock
  ULONG_PTR m_nextValue = 0x100;                         // guarded by m_lock
};

// Never destroyed: threads and static destructors of other libraries may still close handles
// while the process exits.
HandleTable& TheHandleTable() {
  static HandleTable* s_pTable = new HandleTable();
  return *s_pTable;
}

ObjectRef TheProcessObject() {
  static ObjectRef* s_pProcess = new ObjectRef(std::make_shared<ProcessObject>());
  return *s_pProcess;
}

EventObject* AsEvent(const ObjectRef& object) {
  return object && object->GetKind() == KernelObject::Kind::Event
             ? static_cast<EventObject*>(object.get())
             : nullptr;
}

// Applies a state change to the event hEvent designates, under the kernel lock.
BOOL OnEvent(HANDLE hEvent, void (EventObject::*pfnChangeLocked)()) {
  ObjectRef object = LookupHandle(hEvent);
  EventObject* pEvent = AsEvent(object);
  if (!pEvent) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(KernelLock());
  (pEvent->*pfnChangeLocked)();
  return TRUE;
}

bool IsCurrentProcess(HANDLE hProcess) {
  ObjectRef object = LookupHandle(hProcess);
  return object && object == TheProcessObject();
}

HANDLE CreateEventObject(BOOL bManualReset, BOOL bInitialState, bool bNamed) {
  if (bNamed) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return NULL;
  }
  std::shared_ptr<EventObject> event(new (std::nothrow) EventObject(bManualReset, bInitialState));
  HANDLE hEvent = event ? InsertHandle(std::move(event)) : NULL;
  if (!hEvent) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  SetLastError(ERROR_SUCCESS);
  return hEvent;
}

// Satisfies the wait if it can: the index of the object taken, or WAIT_TIMEOUT.
DWORD TrySatisfyLocked(const std::vector<ObjectRef>& objects, bool bWaitAll) {
  if (bWaitAll) {
    for (const ObjectRef& object : objects) {
      if (!object->IsSignaledLocked()) return WAIT_TIMEOUT;
    }
    for (const ObjectRef& object : objects) object->AcquireLocked();
    return WAIT_OBJECT_0;
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->IsSignaledLocked()) {
      objects[i]->AcquireLocked();
      return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    }
  }
  return WAIT_TIMEOUT;
}

DWORD WaitForObjects(const std::vector<ObjectRef>& objects, bool bWaitAll, DWORD dwMilliseconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
  Waiter waiter;
  waiter.m_pObjects = &objects;
  waiter.m_bWaitAll = bWaitAll;
  std::unique_lock<std::mutex> lock(KernelLock());
  const DWORD dwResult = TrySatisfyLocked(objects, bWaitAll);
  if (dwResult != WAIT_TIMEOUT || dwMilliseconds == 0) return dwResult;
  try {
    for (const ObjectRef& object : objects) object->AddWaiterLocked(&waiter);
  } catch (...) {
    for (const ObjectRef& object : objects) object->RemoveWaiterLocked(&waiter);
    throw;
  }
  // From here only a signalling thread satisfies the wait (WakeWaitersLocked).
  while (!waiter.m_bSatisfied) {
    if (dwMilliseconds == INFINITE) {
      waiter.m_cvWoken.wait(lock);
    } else if (waiter.m_cvWoken.wait_until(lock, deadline) == std::cv_status::timeout) {
      break;
    }
  }
  for (const ObjectRef& object : objects) object->RemoveWaiterLocked(&waiter);
  return waiter.m_bSatisfied ? waiter.m_dwResult : WAIT_TIMEOUT;
}

}  // namespace

std::mutex& KernelLock() {
  static std::mutex* s_pLock = new std::mutex();
  return *s_pLock;
}

void KernelObject::RemoveWaiterLocked(Waiter* pWaiter) {
  // The same waiter may be registered twice when one object is passed twice (wait-any).
  auto it = std::find(m_waiters.begin(), m_waiters.end(), pWaiter);
  if (it != m_waiters.end()) m_waiters.erase(it);
}

void KernelObject::WakeWaitersLocked() {
  // Satisfying a wait changes signal states only (never a waiter list), so the walk is safe.
  for (Waiter* pWaiter : m_waiters) {
    if (!IsSignaledLocked()) break;   // an auto-reset event went to the previous waiter
    if (pWaiter->m_bSatisfied) continue;
    const DWORD dwResult = TrySatisfyLocked(*pWaiter->m_pObjects, pWaiter->m_bWaitAll);
    if (dwResult == WAIT_TIMEOUT) continue;   // a wait for all, with others still unsignalled
    pWaiter->m_dwResult = dwResult;
    pWaiter->m_bSatisfied = true;
    pWaiter->m_cvWoken.notify_one();
  }
}

HANDLE InsertHandle(ObjectRef object) { return TheHandleTable().Insert(std::move(object)); }

ObjectRef LookupHandle(HANDLE hObject) {
  if (hObject == VT_PSEUDO_CURRENT_PROCESS) return TheProcessObject();
  if (hObject == VT_PSEUDO_CURRENT_THREAD) return CurrentThreadObject();
  return TheHandleTable().Lookup(hObject);
}

}  // namespace vt_standin

using namespace vt_standin;

HANDLE WINAPI GetCurrentProcess(void) { return VT_PSEUDO_CURRENT_PROCESS; }

HANDLE WINAPI GetCurrentThread(void) { return VT_PSEUDO_CURRENT_THREAD; }

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (hObject == VT_PSEUDO_CURRENT_PROCESS || hObject == VT_PSEUDO_CURRENT_THREAD) return TRUE;
  if (!TheHandleTable().Remove(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                            HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle,
                            DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions) {
  if (!IsCurrentProcess(hSourceProcessHandle) || !IsCurrentProcess(hTargetProcessHandle)) {
    SetLastError(ERROR_NOT_SUPPORTED);   // no other processes here
    return FALSE;
  }
  if (dwOptions & ~(DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ObjectRef object = LookupHandle(hSourceHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HANDLE hDuplicate = NULL;
  if (lpTargetHandle) {
    hDuplicate = InsertHandle(object);
    if (!hDuplicate) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    *lpTargetHandle = hDuplicate;
  }
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) CloseHandle(hSourceHandle);
  return TRUE;
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                           BOOL bInitialState, LPCWSTR lpName) {
  return CreateEventObject(bManualReset, bInitialState, lpName != NULL);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                           BOOL bInitialState, LPCSTR lpName) {
  return CreateEventObject(bManualReset, bInitialState, lpName != NULL);
}

BOOL WINAPI SetEvent(HANDLE hEvent) { return OnEvent(hEvent, &EventObject::SetLocked); }

BOOL WINAPI ResetEvent(HANDLE hEvent) { return OnEvent(hEvent, &EventObject::ResetLocked); }

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<ObjectRef> objects;
  if (!GuardedWin32Call(false, [&] {
        objects.reserve(nCount);
        return true;
      })) {
    return WAIT_FAILED;
  }
  for (DWORD i = 0; i < nCount; ++i) {
    ObjectRef object = LookupHandle(lpHandles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Windows refuses to wait for all of a set that names one object twice.
    if (bWaitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  // A waiter list that cannot grow fails the wait.
  return GuardedWin32Call<DWORD>(WAIT_FAILED,
                                 [&] { return WaitForObjects(objects, bWaitAll, dwMilliseconds); });
}

BOOL WINAPI VtStandinGetWaiterCount(HANDLE hObject, DWORD* pcWaiters) {
  ObjectRef object = LookupHandle(hObject);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!pcWaiters) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(KernelLock());
  *pcWaiters = static_cast<DWORD>(object->WaiterCountLocked());
  return TRUE;
}
