// Locks and events of the kit, over the platform's critical sections and event objects.
#pragma once

#include <windows.h>

// A re-entrant lock: the owning thread may take it again and must release it as often.
class CCritSec {
 public:
  CCritSec();
  ~CCritSec();
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  void Lock();
  void Unlock();

 private:
  CRITICAL_SECTION m_CritSec;
};

// Holds a CCritSec for the lifetime of a scope.
class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* const m_pLock;
};

// An event object, auto-reset unless asked for manual reset. When the platform cannot create it,
// the handle is NULL and the failure is reported through phr (when given) as
// HRESULT_FROM_WIN32(GetLastError()); phr is left alone on success.
class CAMEvent {
 public:
  explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = NULL);
  ~CAMEvent();
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  operator HANDLE() const { return m_hEvent; }
  void Set();
  void Reset();
  // TRUE when the event was (or became) signalled within dwTimeout milliseconds.
  BOOL Wait(DWORD dwTimeout = INFINITE);
  // Polls without waiting; for an auto-reset event a TRUE result consumes the signal.
  BOOL Check() { return Wait(0); }

 protected:
  HANDLE m_hEvent;
};
