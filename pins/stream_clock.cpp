// CStreamClock: the seek's stores, each one step against a worker's MovePosition.
#include "pins/stream_clock.h"

void CStreamClock::Seek(REFERENCE_TIME rt) {
  CAutoLock lock(&m_PositionLock);
  m_rtStart.store(rt, std::memory_order_release);
  m_rtCurrent.store(rt, std::memory_order_release);
}

// Every pin has counted the seek by now, so a worker's MovePosition after this store finds its
// sample overtaken; one before it is overwritten here.
void CStreamClock::ConfirmSeek(REFERENCE_TIME rt) {
  CAutoLock lock(&m_PositionLock);
  m_rtCurrent.store(rt, std::memory_order_release);
}

void CStreamClock::Rewind() { Seek(0); }
