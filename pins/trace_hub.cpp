// CTraceHub: the ring the records go through, the sink's registration and the trace thread.
//
// The ring is a bounded queue of many producers and one consumer: a producer claims a cell by
// moving m_nEnqueue on with a compare-and-swap when the cell's sequence says it is free, writes
// the entry and publishes it with a release store of the sequence; the trace thread reads the
// cells in order and frees each with a release store kCapacity ahead. A producer that finds its
// cell still taken (the ring full) drops the record instead of waiting.
#include "pins/trace_hub.h"

#include "pins/pin_counters.h"

namespace {

// How long the trace thread sleeps with Verbose records waiting: they do not wake it, so a fast
// worker pays no wake-up per sample.
const DWORD kPollMs = 20;

}  // namespace

CTraceHub::CTraceHub() : m_evWake(FALSE), m_Thread(this) {
  for (ULONG i = 0; i < kCapacity; ++i) m_aCells[i].nSequence.store(i, std::memory_order_relaxed);
}

CTraceHub::~CTraceHub() {
  m_dwFilter.store(0, std::memory_order_relaxed);
  m_bExit.store(TRUE, std::memory_order_release);
  m_evWake.Set();
  m_Thread.Close();
}

HRESULT CTraceHub::SetSink(IQuenVantrelTraceSink* pSink, int nLevel, DWORD dwCategories) {
  if (nLevel < VtTraceLevel::Off || nLevel > VtTraceLevel::Verbose) return E_INVALIDARG;
  const BOOL bOn = pSink != NULL && nLevel != VtTraceLevel::Off &&
                   (dwCategories & VT_TRACE_ALL_CATEGORIES) != 0;
  CComRef<IQuenVantrelTraceSink> pOld;
  {
    CAutoLock lock(&m_SinkLock);
    if (bOn && !m_Thread.ThreadExists() && !m_Thread.Create()) return E_OUTOFMEMORY;
    pOld = std::move(m_pSink);
    if (bOn) m_pSink = CComRef<IQuenVantrelTraceSink>(pSink);
    m_nGeneration.fetch_add(1, std::memory_order_release);
    m_dwFilter.store(bOn ? static_cast<DWORD>(nLevel) << kLevelShift |
                               (dwCategories & VT_TRACE_ALL_CATEGORIES)
                         : 0,
                     std::memory_order_release);
  }
  // The trace thread keeps its own reference while it calls; woken, it lets go of the old sink.
  m_evWake.Set();
  return S_OK;
}

void CTraceHub::Record(int nLevel, int nCategory, int nPin, const WCHAR* pszText, HRESULT hr,
                       const LONGLONG (&allArgs)[4], const GUID* pGuid) {
  Entry entry;
  VtTraceRecord& r = entry.record;
  r.cbSize = sizeof(VtTraceRecord);
  r.nLevel = nLevel;
  r.nCategory = nCategory;
  r.nPin = nPin;
  r.dwThreadId = GetCurrentThreadId();
  r.hr = hr;
  r.llTimeUs = CPinCounters::PerformanceCounterMicroseconds();
  for (int i = 0; i < 4; ++i) r.llArg[i] = allArgs[i];
  r.guid = pGuid != NULL ? *pGuid : GUID_NULL;
  r.pszText = pszText != NULL ? pszText : L"";
  // Acquire: a filter that SetSink stored comes with the generation stored before it.
  m_dwFilter.load(std::memory_order_acquire);
  entry.nGeneration = m_nGeneration.load(std::memory_order_relaxed);
  if (!Push(entry)) {
    m_llDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Verbose records wait for the thread's next poll unless the ring is a quarter full (the rest
  // is the room the thread has to be scheduled in). A wake-up lost to a race with the thread
  // going to sleep costs one poll period, nothing more.
  const ULONG nQueued = m_nEnqueue.load(std::memory_order_relaxed) -
                        m_nDequeue.load(std::memory_order_relaxed);
  if ((nLevel < VtTraceLevel::Verbose || nQueued >= kCapacity / 4) &&
      m_bSleeping.load(std::memory_order_acquire)) {
    m_evWake.Set();
  }
}

BOOL CTraceHub::Push(const Entry& entry) {
  ULONG nPos = m_nEnqueue.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = m_aCells[nPos & (kCapacity - 1)];
    const ULONG nSequence = cell.nSequence.load(std::memory_order_acquire);
    const LONG nDiff = static_cast<LONG>(nSequence - nPos);
    if (nDiff == 0) {
      if (m_nEnqueue.compare_exchange_weak(nPos, nPos + 1, std::memory_order_relaxed)) {
        cell.entry = entry;
        cell.nSequence.store(nPos + 1, std::memory_order_release);
        return TRUE;
      }
    } else if (nDiff < 0) {
      return FALSE;  // the cell still holds an entry a lap behind: full
    } else {
      nPos = m_nEnqueue.load(std::memory_order_relaxed);
    }
  }
}

BOOL CTraceHub::Pop(Entry* pEntry) {
  const ULONG nPos = m_nDequeue.load(std::memory_order_relaxed);
  Cell& cell = m_aCells[nPos & (kCapacity - 1)];
  if (cell.nSequence.load(std::memory_order_acquire) != nPos + 1) return FALSE;
  *pEntry = cell.entry;
  cell.nSequence.store(nPos + kCapacity, std::memory_order_release);
  m_nDequeue.store(nPos + 1, std::memory_order_relaxed);
  return TRUE;
}

DWORD CTraceHub::DrainUntilExit() {
  Entry entry;
  for (;;) {
    // What was queued before the filter went is still delivered: its last records (the stop)
    // are the ones a host looks for.
    while (Pop(&entry)) Deliver(entry);
    if (m_bExit.load(std::memory_order_acquire)) {
      while (Pop(&entry)) Deliver(entry);  // pushed before the exit was stored
      break;
    }
    m_bSleeping.store(TRUE, std::memory_order_seq_cst);
    // A record published between the last Pop and the flag would otherwise wait for the poll.
    if (!Pop(&entry)) m_evWake.Wait(kPollMs);
    else Deliver(entry);
    m_bSleeping.store(FALSE, std::memory_order_relaxed);
    if (m_nGeneration.load(std::memory_order_acquire) != m_nCallingGeneration) TakeCurrentSink();
  }
  m_pCalling.Release();
  return 0;
}

void CTraceHub::TakeCurrentSink() {
  CComRef<IQuenVantrelTraceSink> pSink;
  {
    CAutoLock lock(&m_SinkLock);
    pSink = m_pSink;  // the host's AddRef, under the leaf: nothing of the filter waits on it
    m_nCallingGeneration = m_nGeneration.load(std::memory_order_relaxed);
  }
  m_pCalling = std::move(pSink);  // the old sink is released here, outside the lock
}

void CTraceHub::Deliver(const Entry& entry) {
  if (entry.nGeneration != m_nCallingGeneration) {
    TakeCurrentSink();
    if (entry.nGeneration != m_nCallingGeneration) return;  // made for a sink gone since
  }
  if (!m_pCalling) return;
  const LONGLONG llDropped = m_llDropped.load(std::memory_order_relaxed);
  if (llDropped != m_llDropsReported) {
    Entry gap = entry;
    gap.record.nLevel = VtTraceLevel::Warning;
    gap.record.nCategory = VtTraceCategory::Trace;
    gap.record.nPin = -1;
    gap.record.hr = S_OK;
    gap.record.llArg[0] = llDropped - m_llDropsReported;
    gap.record.llArg[1] = gap.record.llArg[2] = gap.record.llArg[3] = 0;
    gap.record.guid = GUID_NULL;
    gap.record.pszText = L"records dropped: the queue was full";
    m_llDropsReported = llDropped;
    m_pCalling->OnTraceRecord(&gap.record);
  }
  m_pCalling->OnTraceRecord(&entry.record);
}
