// CPinCounters: what one output pin's worker did, counted for the host's diagnostics
// (IQuenVantrelDiagnostics::GetPinCounters): samples, ends, fetch and delivery outcomes, objects
// released undelivered, frames skipped for lateness, the format proposals, and the times of the
// host's fetches and the downstream deliveries.
//
// Threads. The pin's worker is the only writer of everything but the proposal counts: each of
// its updates is a short write section of a sequence lock (the sequence odd while it writes), so
// a snapshot on any other thread retries until it read a whole state between two updates and
// the figures agree with each other. The worker never waits for a reader. Every field is a
// relaxed atomic; the sequence's release store and the reader's acquire load order them. The
// proposals come on whatever thread proposes and are two counters of their own.
// A reset (the host's thread) is a request: the worker's next write section starts from zero,
// and a snapshot that finds the request pending reports zero, so the reset takes effect at once
// without the host writing what the worker writes.
#pragma once

#include <windows.h>

#include <atomic>

#include "quenVantrel.h"

class CPinCounters {
 public:
  CPinCounters() { AnchorClock(); }
  CPinCounters(const CPinCounters&) = delete;
  CPinCounters& operator=(const CPinCounters&) = delete;

  // The clock the times are taken with: the processor's time-stamp counter, in its ticks. A read
  // costs about 10 ns; the performance counter costs about 100 ns under Wine, and a sample is
  // timed four times. The ticks become microseconds against the performance counter, measured
  // from the first pin built (AnchorClock) to the conversion, only when a host reads them.
  static LONGLONG Now() { return static_cast<LONGLONG>(__builtin_ia32_rdtsc()); }
  static LONGLONG TicksToMicroseconds(LONGLONG llTicks);
  // The performance counter now, in microseconds: the time trace records carry.
  static LONGLONG PerformanceCounterMicroseconds();
  // Takes the first reading of both clocks, once per process.
  static void AnchorClock();

  // ---- the worker thread
  // A host fetch made, and its time in ticks.
  void CountFetch(LONGLONG llTicks) {
    Update([&] { AddTime(m_Fetch, llTicks); });
  }
  void CountFetchFailure() { Update([&] { Bump(m_llFetchFailures); }); }
  void CountFetchEmpty() { Update([&] { Bump(m_llFetchesEmpty); }); }
  // A downstream delivery (Receive) and its time: S_OK is a sample taken, anything else refused.
  void CountDelivery(HRESULT hr, LONGLONG llTicks) {
    Update([&] {
      Bump(hr == S_OK ? m_llSamplesDelivered : m_llSamplesRefused);
      AddTime(m_Delivery, llTicks);
    });
  }
  void CountDeliveryFailure() { Update([&] { Bump(m_llDeliveryFailures); }); }
  void CountEndOfStream() { Update([&] { Bump(m_llEndOfStreams); }); }
  void CountReleasedUndelivered() { Update([&] { Bump(m_llReleasedUndelivered); }); }
  void CountFramesSkipped(LONGLONG llFrames) {
    Update([&] { Store(m_llFramesSkippedLate, Load(m_llFramesSkippedLate) + llFrames); });
  }

  // ---- any thread
  void CountQueryAccept(BOOL bAccepted) {
    (bAccepted ? m_llAccepted : m_llRefused).fetch_add(1, std::memory_order_relaxed);
  }
  // Everything back to zero, from the host's thread.
  void Reset();
  // The counters as they stood at one moment between two updates; sets the counter fields of
  // *pCounters (not cbSize, nPin, nStream, bVideo).
  void Snapshot(VtPinCounters* pCounters) const;

 private:
  typedef std::atomic<LONGLONG> Counter;
  struct Timing {
    Counter llCount{0};
    Counter llTotal{0};
    Counter llLast{0};
    Counter llMax{0};
  };

  static LONGLONG Load(const Counter& c) { return c.load(std::memory_order_relaxed); }
  static void Store(Counter& c, LONGLONG ll) { c.store(ll, std::memory_order_relaxed); }
  // Only the worker writes these: a load and a store, no read-modify-write.
  static void Bump(Counter& c) { Store(c, Load(c) + 1); }
  static void AddTime(Timing& t, LONGLONG llTicks);

  // One write section of the worker: the sequence odd around fn, a pending reset applied first.
  template <class Fn>
  void Update(Fn fn) {
    const ULONG nSequence = m_nSequence.load(std::memory_order_relaxed);
    m_nSequence.store(nSequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    if (m_bResetPending.load(std::memory_order_relaxed)) ZeroWorkerFields();
    fn();
    m_nSequence.store(nSequence + 2, std::memory_order_release);
  }
  // Inside a write section: the worker's fields to zero and the reset request taken.
  void ZeroWorkerFields();

  std::atomic<ULONG> m_nSequence{0};        // odd while the worker writes
  std::atomic<bool> m_bResetPending{false};  // set by Reset, taken in a write section
  Counter m_llSamplesDelivered{0};
  Counter m_llSamplesRefused{0};
  Counter m_llEndOfStreams{0};
  Counter m_llFetchFailures{0};
  Counter m_llFetchesEmpty{0};
  Counter m_llDeliveryFailures{0};
  Counter m_llReleasedUndelivered{0};
  Counter m_llFramesSkippedLate{0};
  Timing m_Fetch;     // llCount is the number of fetches
  Timing m_Delivery;  // llCount is the number of deliveries
  // The proposals: counted on any thread; a reset moves the base up to the count.
  Counter m_llAccepted{0};
  Counter m_llRefused{0};
  Counter m_llAcceptedBase{0};
  Counter m_llRefusedBase{0};
};
