#include "baseclasses/sync.h"

CCritSec::CCritSec() { InitializeCriticalSection(&m_CritSec); }

CCritSec::~CCritSec() { DeleteCriticalSection(&m_CritSec); }

void CCritSec::Lock() { EnterCriticalSection(&m_CritSec); }

void CCritSec::Unlock() { LeaveCriticalSection(&m_CritSec); }

CCondition::CCondition() { InitializeConditionVariable(&m_cv); }

BOOL CCondition::Sleep(CCritSec* pLock, DWORD dwTimeout) {
  return SleepConditionVariableCS(&m_cv, &pLock->m_CritSec, dwTimeout);
}

void CCondition::WakeOne() { WakeConditionVariable(&m_cv); }

void CCondition::WakeAll() { WakeAllConditionVariable(&m_cv); }

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr)
    : m_bManualReset(fManualReset),
      m_bSignalled(FALSE),
      m_cWaiters(0),
      m_dwGeneration(0),
      m_cReleases(0) {}

void CAMEvent::Set() {
  CAutoLock lock(&m_csState);
  if (m_bManualReset) {
    if (m_bSignalled) return;
    m_bSignalled = TRUE;
    if (m_cWaiters > 0) {
      ++m_dwGeneration;
      m_cvChanged.WakeAll();
    }
  } else if (m_cWaiters > m_cReleases) {
    // Straight to one waiter, as a kernel event satisfies a wait: the event itself stays reset.
    ++m_cReleases;
    m_cvChanged.WakeOne();
  } else {
    m_bSignalled = TRUE;
  }
}

void CAMEvent::Reset() {
  CAutoLock lock(&m_csState);
  m_bSignalled = FALSE;
}

BOOL CAMEvent::TakeReleaseLocked(DWORD dwGeneration) const {
  if (m_bManualReset) return m_bSignalled || m_dwGeneration != dwGeneration;
  // No need to look at m_bSignalled: Set hands a release to a waiter while any counted waiter
  // lacks one, and sets the event only when none does.
  if (m_cReleases == 0) return FALSE;
  --m_cReleases;
  return TRUE;
}

BOOL CAMEvent::Wait(DWORD dwTimeout) const {
  CAutoLock lock(&m_csState);
  if (m_bSignalled) {
    if (!m_bManualReset) m_bSignalled = FALSE;
    return TRUE;
  }
  if (dwTimeout == 0) return FALSE;

  const DWORD dwGeneration = m_dwGeneration;
  const DWORD dwStart = GetTickCount();
  DWORD dwLeft = dwTimeout;
  BOOL bReleased = FALSE;
  ++m_cWaiters;
  for (;;) {
    const BOOL bWoken = m_cvChanged.Sleep(&m_csState, dwLeft);
    bReleased = TakeReleaseLocked(dwGeneration);
    if (bReleased || !bWoken) break;
    if (dwTimeout != INFINITE) {
      // Woken for another waiter (or for nothing): sleep for what is left of the time-out.
      const DWORD dwElapsed = GetTickCount() - dwStart;
      if (dwElapsed >= dwTimeout) break;
      dwLeft = dwTimeout - dwElapsed;
    }
  }
  --m_cWaiters;
  return bReleased;
}
