// CPinCounters: the worker's timings, the reset and the reader's side of the sequence lock.
#include "pins/pin_counters.h"

#include <initializer_list>

namespace {

LONGLONG PerformanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Ticks of the performance counter per second, read once.
LONGLONG TicksPerSecond() {
  static const LONGLONG llFrequency = [] {
    LARGE_INTEGER frequency;
    return QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 ? frequency.QuadPart
                                                                           : 1;
  }();
  return llFrequency;
}

// Performance-counter ticks to microseconds: whole seconds and the rest apart, since ticks x 10^6
// overflows after a few hours of nanosecond ticks.
LONGLONG CounterToMicroseconds(LONGLONG llTicks) {
  const LONGLONG llFrequency = TicksPerSecond();
  return llTicks / llFrequency * 1000000 + llTicks % llFrequency * 1000000 / llFrequency;
}

// Both clocks read together, once: the start of the time-stamp counter's calibration.
struct ClockAnchor {
  LONGLONG llCounter;
  LONGLONG llStamp;
};

const ClockAnchor& Anchor() {
  static const ClockAnchor anchor = {PerformanceCounter(), CPinCounters::Now()};
  return anchor;
}

// The shortest calibration span; the first conversions of a process may wait for it.
const LONGLONG kCalibrationMinUs = 200;
// Past this span the rate is kept: later conversions read no clock.
const LONGLONG kCalibrationKeepUs = 1000000;
std::atomic<double> g_dStampsPerUs{0.0};

double StampsPerMicrosecond() {
  const double dKept = g_dStampsPerUs.load(std::memory_order_relaxed);
  if (dKept > 0.0) return dKept;
  const ClockAnchor& anchor = Anchor();
  for (;;) {
    const LONGLONG llStamp = CPinCounters::Now();
    const LONGLONG llSpanUs = CounterToMicroseconds(PerformanceCounter() - anchor.llCounter);
    if (llSpanUs < kCalibrationMinUs) continue;  // a few hundred microseconds, once
    const double dRate = static_cast<double>(llStamp - anchor.llStamp) / llSpanUs;
    if (dRate <= 0.0) return 1.0;  // a counter that does not count: ticks stay ticks
    if (llSpanUs >= kCalibrationKeepUs) g_dStampsPerUs.store(dRate, std::memory_order_relaxed);
    return dRate;
  }
}

// A worker preempted inside its write section keeps a reader retrying; past this many tries the
// reader lets other threads run between tries.
const int kSpinsBeforeYield = 64;

}  // namespace

void CPinCounters::AnchorClock() { Anchor(); }

LONGLONG CPinCounters::TicksToMicroseconds(LONGLONG llTicks) {
  return static_cast<LONGLONG>(static_cast<double>(llTicks) / StampsPerMicrosecond());
}

LONGLONG CPinCounters::PerformanceCounterMicroseconds() {
  return CounterToMicroseconds(PerformanceCounter());
}

void CPinCounters::AddTime(Timing& t, LONGLONG llTicks) {
  if (llTicks < 0) llTicks = 0;
  Bump(t.llCount);
  Store(t.llTotal, Load(t.llTotal) + llTicks);
  Store(t.llLast, llTicks);
  if (llTicks > Load(t.llMax)) Store(t.llMax, llTicks);
}

void CPinCounters::ZeroWorkerFields() {
  m_bResetPending.store(false, std::memory_order_relaxed);
  for (Counter* p : {&m_llSamplesDelivered, &m_llSamplesRefused, &m_llEndOfStreams,
                     &m_llFetchFailures, &m_llFetchesEmpty, &m_llDeliveryFailures,
                     &m_llReleasedUndelivered, &m_llFramesSkippedLate}) {
    Store(*p, 0);
  }
  for (Timing* p : {&m_Fetch, &m_Delivery}) {
    Store(p->llCount, 0);
    Store(p->llTotal, 0);
    Store(p->llLast, 0);
    Store(p->llMax, 0);
  }
}

void CPinCounters::Reset() {
  m_llAcceptedBase.store(m_llAccepted.load(std::memory_order_relaxed), std::memory_order_relaxed);
  m_llRefusedBase.store(m_llRefused.load(std::memory_order_relaxed), std::memory_order_relaxed);
  m_bResetPending.store(true, std::memory_order_relaxed);
}

void CPinCounters::Snapshot(VtPinCounters* p) const {
  for (int nTry = 0;; ++nTry) {
    if (nTry >= kSpinsBeforeYield) Sleep(0);
    const ULONG nBefore = m_nSequence.load(std::memory_order_acquire);
    if (nBefore & 1) continue;
    const bool bReset = m_bResetPending.load(std::memory_order_relaxed);
    p->llSamplesDelivered = Load(m_llSamplesDelivered);
    p->llSamplesRefused = Load(m_llSamplesRefused);
    p->llEndOfStreams = Load(m_llEndOfStreams);
    p->llFetches = Load(m_Fetch.llCount);
    p->llFetchFailures = Load(m_llFetchFailures);
    p->llFetchesEmpty = Load(m_llFetchesEmpty);
    p->llDeliveryFailures = Load(m_llDeliveryFailures);
    p->llReleasedUndelivered = Load(m_llReleasedUndelivered);
    p->llFramesSkippedLate = Load(m_llFramesSkippedLate);
    const LONGLONG llFetchTotal = Load(m_Fetch.llTotal);
    p->llFetchLastUs = Load(m_Fetch.llLast);
    p->llFetchMaxUs = Load(m_Fetch.llMax);
    const LONGLONG llDeliveries = Load(m_Delivery.llCount);
    const LONGLONG llDeliveryTotal = Load(m_Delivery.llTotal);
    p->llDeliveryLastUs = Load(m_Delivery.llLast);
    p->llDeliveryMaxUs = Load(m_Delivery.llMax);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m_nSequence.load(std::memory_order_relaxed) != nBefore) continue;

    if (bReset) {
      // A reset the worker has not taken yet: the state it asked for is all zero.
      VtPinCounters zero = {};
      zero.cbSize = p->cbSize;
      zero.nPin = p->nPin;
      zero.nStream = p->nStream;
      zero.bVideo = p->bVideo;
      *p = zero;
    } else {
      // Ticks to microseconds only now, outside the worker's path, all at one rate.
      const double dRate = StampsPerMicrosecond();
      auto us = [dRate](LONGLONG llTicks) {
        return static_cast<LONGLONG>(static_cast<double>(llTicks) / dRate);
      };
      p->llFetchMeanUs = p->llFetches > 0 ? us(llFetchTotal / p->llFetches) : 0;
      p->llFetchLastUs = us(p->llFetchLastUs);
      p->llFetchMaxUs = us(p->llFetchMaxUs);
      p->llDeliveryMeanUs = llDeliveries > 0 ? us(llDeliveryTotal / llDeliveries) : 0;
      p->llDeliveryLastUs = us(p->llDeliveryLastUs);
      p->llDeliveryMaxUs = us(p->llDeliveryMaxUs);
    }
    break;
  }
  p->llQueryAcceptAccepted = Load(m_llAccepted) - Load(m_llAcceptedBase);
  p->llQueryAcceptRefused = Load(m_llRefused) - Load(m_llRefusedBase);
}
