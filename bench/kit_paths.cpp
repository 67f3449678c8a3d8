/*
 * Builds an allocator that is ready for GetBuffer, and runs a second thread that answers each ping
 * with a pong until it is told to leave.
 */
#include "bench/kit_paths.h"

namespace {

// Only a fault gets near it; the round trips themselves take microseconds.
const DWORD kRoundTripBoundMs = 10000;

}  // namespace

HRESULT CreateOneBufferAllocator(LONG cbBuffer, IMemAllocator** ppAllocator) {
  *ppAllocator = NULL;
  HRESULT hr = S_OK;
  CUnknown* pUnknown = CMemAllocator::CreateInstance(NULL, &hr);
  if (pUnknown == NULL) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  CComRef<IMemAllocator> pAllocator;
  if (SUCCEEDED(hr)) {
    hr = pUnknown->NonDelegatingQueryInterface(IID_IMemAllocator,
                                               reinterpret_cast<void**>(&pAllocator));
  }
  // The new object holds no reference until the query succeeds, so a failure deletes it directly;
  // after this, pAllocator's own release frees it on every early return.
  if (FAILED(hr)) {
    delete pUnknown;
    return hr;
  }
  ALLOCATOR_PROPERTIES request = {1, cbBuffer, 1, 0};
  ALLOCATOR_PROPERTIES actual = {};
  hr = pAllocator->SetProperties(&request, &actual);
  if (SUCCEEDED(hr) && actual.cBuffers != 1) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = pAllocator->Commit();
  if (FAILED(hr)) return hr;
  *ppAllocator = pAllocator.Detach();
  return S_OK;
}

CPongThread::CPongThread(BOOL bManualReset)
    : m_bManualReset(bManualReset),
      m_evPing(bManualReset),
      m_evPong(bManualReset),
      m_bExit(FALSE) {}

CPongThread::~CPongThread() { Leave(); }

BOOL CPongThread::PingPong() {
  m_evPing.Set();
  if (!m_evPong.Wait(kRoundTripBoundMs)) return FALSE;
  if (m_bManualReset) m_evPong.Reset();
  return TRUE;
}

void CPongThread::Leave() {
  if (!ThreadExists()) return;
  m_bExit.store(TRUE);
  m_evPing.Set();
  // Close waits for the thread to end, so the destructor cannot destroy the events while the
  // thread still uses them.
  Close();
}

DWORD CPongThread::ThreadProc() {
  for (;;) {
    m_evPing.Wait();
    // Resetting after the pong could wipe out the caller's next ping and leave both sides waiting.
    if (m_bManualReset) m_evPing.Reset();
    if (m_bExit.load()) return 0;
    m_evPong.Set();
  }
}
