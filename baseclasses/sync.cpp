#include "baseclasses/sync.h"

CCritSec::CCritSec() { InitializeCriticalSection(&m_CritSec); }

CCritSec::~CCritSec() { DeleteCriticalSection(&m_CritSec); }

void CCritSec::Lock() { EnterCriticalSection(&m_CritSec); }

void CCritSec::Unlock() { LeaveCriticalSection(&m_CritSec); }

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr)
    : m_hEvent(CreateEventW(NULL, fManualReset, FALSE, NULL)) {
  if (m_hEvent == NULL && phr != NULL) {
    *phr = HRESULT_FROM_WIN32(GetLastError());
  }
}

CAMEvent::~CAMEvent() {
  if (m_hEvent != NULL) CloseHandle(m_hEvent);
}

void CAMEvent::Set() { SetEvent(m_hEvent); }

void CAMEvent::Reset() { ResetEvent(m_hEvent); }

BOOL CAMEvent::Wait(DWORD dwTimeout) {
  return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0;
}
