// Locks, conditions and events of the kit, over the platform's critical sections and condition
// variables. All of them stay in user space until a thread really has to block: a Set, a Reset
// or a wait that passes at once is a few instructions under a lock, never a system call (under
// Wine a kernel object would cost a round trip to its server for each).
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
  friend class CCondition;  // sleeps on the section itself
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

// A condition variable whose waiters sleep on a CCritSec. It carries no state of its own: the
// condition a waiter waits for is the caller's, read and changed under that lock.
class CCondition {
 public:
  CCondition();
  CCondition(const CCondition&) = delete;
  CCondition& operator=(const CCondition&) = delete;

  // Called holding pLock exactly once (not re-entered): leaves it while asleep, holds it again
  // on return. FALSE when dwTimeout milliseconds passed without a wake. TRUE may also come
  // without a wake, so the caller tests its condition in a loop.
  BOOL Sleep(CCritSec* pLock, DWORD dwTimeout = INFINITE);
  // Called holding the lock the waiters sleep on, so that no waiter misses a change.
  void WakeOne();
  void WakeAll();

 private:
  CONDITION_VARIABLE m_cv;
};

// An event, auto-reset unless asked for manual reset, with the meaning of the platform's event
// objects: a Set releases every waiter of a manual-reset event and stays set until Reset; a Set
// of an auto-reset event releases one waiter, or stays set until one wait consumes it. A waiter
// released by a Set stays released even when a Reset follows before it runs again.
//
// The event's lock is a leaf: a caller may hold any other lock around Set, Reset and Wait (the
// pins wait on their events under the filter lock), and nothing else is taken while it is held.
//
// Like any object with a lock inside, the event must outlive every call into it, a Set
// included: the thread a Set releases may not destroy it before that Set has returned.
//
// Creation cannot fail (critical sections and condition variables have no failure since
// Windows Vista): phr is accepted for the callers that pass one and left alone.
//
// Wait and Check are const, as a wait on an event handle is: the signal belongs to the
// synchronisation between the threads, not to the value of whoever holds the event.
class CAMEvent {
 public:
  explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = NULL);
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  void Set();
  void Reset();
  // TRUE when the event was (or became) signalled within dwTimeout milliseconds.
  BOOL Wait(DWORD dwTimeout = INFINITE) const;
  // Polls without waiting; for an auto-reset event a TRUE result consumes the signal.
  BOOL Check() const { return Wait(0); }

 protected:
  // Whether a wait that began at dwGeneration, and has slept, may return now; takes the release
  // of an auto-reset event.
  BOOL TakeReleaseLocked(DWORD dwGeneration) const;

  const BOOL m_bManualReset;
  mutable CCritSec m_csState;      // guards every member below
  mutable CCondition m_cvChanged;  // woken by a Set that releases sleeping waiters
  mutable BOOL m_bSignalled;
  mutable LONG m_cWaiters;  // threads inside Wait past their first look
  // Manual reset: counts the Sets that found waiters; each releases every wait begun before it,
  // whatever the event's state when the waiter runs again. Wraps around: only compared.
  DWORD m_dwGeneration;
  // Auto reset: releases handed to waiters by Sets, not yet taken; never more than m_cWaiters.
  mutable LONG m_cReleases;
};
