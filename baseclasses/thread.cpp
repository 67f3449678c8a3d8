/*
 * Ties a worker thread to its owner: Create starts InitialThreadProc with the object as its
 * argument, and Close waits without a limit, so the subclass must make ThreadProc return or Close
 * never will.
 */
#include "baseclasses/thread.h"
#include "baseclasses/exception_wall.h"

CAMThread::CAMThread(HRESULT* phr) : m_hThread(NULL) {}

CAMThread::~CAMThread() { Close(); }

BOOL CAMThread::Create() {
  if (m_hThread != NULL) return FALSE;
  DWORD threadId = 0;
  m_hThread = CreateThread(NULL, 0, &CAMThread::InitialThreadProc, this, 0, &threadId);
  return m_hThread != NULL;
}

void CAMThread::Close() {
  HANDLE hThread = m_hThread;
  if (hThread == NULL) return;
  WaitForSingleObject(hThread, INFINITE);
  CloseHandle(hThread);
  m_hThread = NULL;
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) {
  CAMThread* pThread = static_cast<CAMThread*>(pv);
  const HRESULT hrCo = CoInitializeEx(NULL, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
  // An exception must not unwind through the platform's thread start frame.
  DWORD dwResult = static_cast<DWORD>(E_UNEXPECTED);
  CallBehindWall([&] {
    dwResult = pThread->ThreadProc();
    return S_OK;
  });
  // S_FALSE, for a thread already in the apartment, also succeeds and needs its matching
  // CoUninitialize.
  if (SUCCEEDED(hrCo)) CoUninitialize();
  return dwResult;
}
