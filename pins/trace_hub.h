// CTraceHub: the filter's trace. The filter owns one and lends it to every pin it builds (as it
// lends the stream clock); the filter and the pins make records through it, and the hub's own
// thread hands them to the host's sink (IQuenVantrelTraceSink, see include/quenVantrel.h).
//
// Why a thread of its own: a record is made where the event happens, on a worker inside its
// loop, on the application thread inside a seek or a state change that holds the filter lock,
// on a renderer's thread inside Notify. Calling the host there would let a sink that blocks
// stall the worker, or a sink that calls back into the filter deadlock against the lock the
// caller holds. So a record is only queued: a bounded ring of fixed cells, claimed with one
// compare-and-swap and published with one release store, that never waits; a full ring drops
// the record and counts it. The hub's thread takes the records out in order and calls the sink
// with no lock held; a sink that blocks holds up only that thread.
//
// Threads and locks. Enabled is one relaxed load of m_dwFilter (0 while no sink is registered);
// Record runs on any thread, lock-free but for the wake-up signal (the kit event's leaf lock,
// only when the trace thread sleeps and the record is not a Verbose one or the ring is a quarter
// full). m_SinkLock (a leaf) guards the sink and its generation between SetSink and the trace
// thread; nothing is called while it is held. A record carries the generation it was made under,
// so a sink never receives what was made for the one before it.
#pragma once

#include <windows.h>

#include <atomic>

#include "baseclasses/streams.h"
#include "quenVantrel.h"

class CTraceHub {
 public:
  CTraceHub();
  // Ends the trace thread (waiting for a sink call in progress) and releases the sink.
  ~CTraceHub();
  CTraceHub(const CTraceHub&) = delete;
  CTraceHub& operator=(const CTraceHub&) = delete;

  // Whether a record of that level and category would reach a sink: one relaxed load.
  BOOL Enabled(int nLevel, int nCategory) const {
    const DWORD dwFilter = m_dwFilter.load(std::memory_order_relaxed);
    return (dwFilter >> nCategory & 1) != 0 && nLevel <= static_cast<int>(dwFilter >> kLevelShift);
  }

  // A record of the calling thread, now, when Enabled; never waits.
  void Trace(int nLevel, int nCategory, int nPin, const WCHAR* pszText, HRESULT hr = S_OK,
             LONGLONG llArg0 = 0, LONGLONG llArg1 = 0, LONGLONG llArg2 = 0, LONGLONG llArg3 = 0,
             const GUID* pGuid = NULL) {
    if (!Enabled(nLevel, nCategory)) return;
    const LONGLONG allArgs[4] = {llArg0, llArg1, llArg2, llArg3};
    Record(nLevel, nCategory, nPin, pszText, hr, allArgs, pGuid);
  }

  // IQuenVantrelDiagnostics::SetTraceSink. Application thread, or the sink's own callback.
  HRESULT SetSink(IQuenVantrelTraceSink* pSink, int nLevel, DWORD dwCategories);
  // Records dropped because the ring was full, since the hub was made.
  LONGLONG Dropped() const { return m_llDropped.load(std::memory_order_relaxed); }

 private:
  // The level sits above the category bits in m_dwFilter.
  static const int kLevelShift = 24;
  static const ULONG kCapacity = 1024;  // a power of two

  struct Entry {
    VtTraceRecord record;
    ULONG nGeneration;
  };
  struct Cell {
    // kCapacity ahead of the index while free, index + 1 once the entry is written.
    std::atomic<ULONG> nSequence;
    Entry entry;
  };
  class CTraceThread : public CAMThread {
   public:
    explicit CTraceThread(CTraceHub* pHub) : m_pHub(pHub) {}
    ~CTraceThread() override { Close(); }
    DWORD ThreadProc() override { return m_pHub->DrainUntilExit(); }

   private:
    CTraceHub* const m_pHub;
  };

  void Record(int nLevel, int nCategory, int nPin, const WCHAR* pszText, HRESULT hr,
              const LONGLONG (&allArgs)[4], const GUID* pGuid);
  // Producer side: FALSE when the ring is full.
  BOOL Push(const Entry& entry);
  // The trace thread's side.
  BOOL Pop(Entry* pEntry);
  DWORD DrainUntilExit();
  // The registered sink and its generation become the ones the thread calls.
  void TakeCurrentSink();
  // Calls the sink of the entry's generation, when it is still the registered one.
  void Deliver(const Entry& entry);

  std::atomic<DWORD> m_dwFilter{0};       // level << kLevelShift | category bits; 0: no sink
  std::atomic<ULONG> m_nGeneration{0};    // stored with the sink under m_SinkLock
  std::atomic<ULONG> m_nEnqueue{0};       // the next cell to claim
  std::atomic<ULONG> m_nDequeue{0};       // the next cell to take; written by the trace thread
  std::atomic<LONGLONG> m_llDropped{0};
  std::atomic<BOOL> m_bSleeping{FALSE};   // the trace thread waits for m_evWake
  std::atomic<BOOL> m_bExit{FALSE};       // stored before m_evWake is set
  CAMEvent m_evWake;                      // auto-reset
  Cell m_aCells[kCapacity];

  CCritSec m_SinkLock;                    // leaf: m_pSink, m_nGeneration's changes, the thread
  CComRef<IQuenVantrelTraceSink> m_pSink; // under m_SinkLock
  // The trace thread's own: the sink it calls and its generation, the drops it has reported.
  CComRef<IQuenVantrelTraceSink> m_pCalling;
  ULONG m_nCallingGeneration = 0;
  LONGLONG m_llDropsReported = 0;
  CTraceThread m_Thread;                  // created under m_SinkLock; declared last: ends first
};
