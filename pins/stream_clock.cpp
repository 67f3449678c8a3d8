// CStreamClock: the seek's stores. Each comes from the application thread under the filter
// lock; ConfirmSeek's is the last word against every worker's MovePosition (see the header).
#include "pins/stream_clock.h"

void CStreamClock::Seek(REFERENCE_TIME rt) {
  m_rtStart.store(rt, std::memory_order_release);
  m_rtCurrent.store(rt, std::memory_order_release);
}

// Every pin refuses a sample of the old segment by now and no store of one is in progress, so
// this store is the last before the new segment's own.
void CStreamClock::ConfirmSeek(REFERENCE_TIME rt) {
  m_rtCurrent.store(rt, std::memory_order_release);
}

void CStreamClock::Rewind() { Seek(0); }
