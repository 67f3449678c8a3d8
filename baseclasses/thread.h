// A worker thread owned by an object: the owner derives from CAMThread and fills in ThreadProc.
#pragma once

#include <windows.h>
#include <objbase.h>

class CAMThread {
 public:
  explicit CAMThread(HRESULT* phr = NULL);
  // Waits for a thread that is still running, then closes its handle. A subclass whose
  // ThreadProc uses its own members must end the thread before its own destructor finishes.
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Runs on the new thread, inside COM's multithreaded apartment, with no kit lock held. Its
  // result becomes the thread's exit code. Handshakes with the owner (start signals, exit
  // requests) are the subclass's own, through its events and flags.
  virtual DWORD ThreadProc() = 0;

  // Starts the thread at once. FALSE, and nothing done, when a thread handle is already held
  // or the thread cannot be created.
  BOOL Create();
  BOOL ThreadExists() const { return m_hThread != NULL; }
  // Waits for the thread to end, closes the handle and clears it. Does nothing without one.
  void Close();

 protected:
  // Written and read on the owner's side only (Create, ThreadExists, Close, the destructor),
  // under the owner's lock; the thread itself never reads it.
  HANDLE m_hThread;

  // The start routine: CoInitializeEx(NULL, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE),
  // ThreadProc(), then CoUninitialize() when the apartment was entered.
  static DWORD WINAPI InitialThreadProc(LPVOID pv);
};
