// CStreamClock: the seeks' stores and the position the writers hold; CPositionWriter's place in
// the clock's list. The list and m_rtCurrent are under m_WritersLock, which no worker takes.
#include "pins/stream_clock.h"

CPositionWriter::CPositionWriter(CStreamClock* pClock) : m_pClock(pClock), m_pNext(NULL) {
  CAutoLock lock(&m_pClock->m_WritersLock);
  m_pNext = m_pClock->m_pWriters;
  m_pClock->m_pWriters = this;
}

CPositionWriter::~CPositionWriter() {
  CAutoLock lock(&m_pClock->m_WritersLock);
  // The position this writer holds stays the clock's when it goes, until the next seek.
  if (m_bHasPosition.load(std::memory_order_acquire)) {
    const REFERENCE_TIME rt = m_rtPosition.load(std::memory_order_relaxed);
    if (!m_pClock->m_bHasKept || rt > m_pClock->m_rtKept) m_pClock->m_rtKept = rt;
    m_pClock->m_bHasKept = TRUE;
  }
  for (CPositionWriter** ppWriter = &m_pClock->m_pWriters; *ppWriter != NULL;
       ppWriter = &(*ppWriter)->m_pNext) {
    if (*ppWriter == this) {
      *ppWriter = m_pNext;
      break;
    }
  }
}

REFERENCE_TIME CStreamClock::Position() const {
  CAutoLock lock(&m_WritersLock);
  return PositionLocked();
}

REFERENCE_TIME CStreamClock::PositionLocked() const {
  BOOL bAny = m_bHasKept;
  REFERENCE_TIME rtFurthest = bAny ? m_rtKept : m_rtCurrent;
  for (const CPositionWriter* pWriter = m_pWriters; pWriter != NULL; pWriter = pWriter->m_pNext) {
    if (!pWriter->m_bHasPosition.load(std::memory_order_acquire)) continue;
    const REFERENCE_TIME rt = pWriter->m_rtPosition.load(std::memory_order_relaxed);
    if (!bAny || rt > rtFurthest) rtFurthest = rt;
    bAny = TRUE;
  }
  return rtFurthest;
}

void CStreamClock::ClearWritersLocked() {
  m_bHasKept = FALSE;
  for (CPositionWriter* pWriter = m_pWriters; pWriter != NULL; pWriter = pWriter->m_pNext) {
    pWriter->m_bHasPosition.store(FALSE, std::memory_order_relaxed);
  }
}

// The segment moves first; the position then goes there as it does again in ConfirmSeek.
void CStreamClock::Seek(REFERENCE_TIME rt) {
  m_rtStart.store(rt, std::memory_order_release);
  ConfirmSeek(rt);
}

// Every pin refuses a sample of the old segment by now and no store of one is in progress, so
// this clearing is the last word before the new segment's own positions.
void CStreamClock::ConfirmSeek(REFERENCE_TIME rt) {
  CAutoLock lock(&m_WritersLock);
  m_rtCurrent = rt;
  ClearWritersLocked();
}

void CStreamClock::Rewind() { Seek(0); }
