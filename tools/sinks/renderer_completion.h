// When a renderer reports EC_COMPLETE: at once for an end-of-stream that takes effect while it
// runs, at the next Run for one that took effect while it was paused, and never for one that a
// flush or a Stop dropped first. Plain state without a lock: its owner guards it and sends the
// event itself, with no lock held.
#pragma once

#include <windows.h>

class CRendererCompletion {
 public:
  void OnStop() {
    m_bRunning = FALSE;
    m_bPending = FALSE;
  }
  void OnPause() { m_bRunning = FALSE; }
  // Returns whether a completion that waited for the run is due now.
  BOOL OnRun() {
    m_bRunning = TRUE;
    const BOOL bDue = m_bPending;
    m_bPending = FALSE;
    return bDue;
  }
  // An end-of-stream took effect (bActive: the filter is paused or running). Returns whether
  // the completion is due now.
  BOOL OnEndOfStream(BOOL bActive) {
    if (m_bRunning) return TRUE;
    if (bActive) m_bPending = TRUE;
    return FALSE;
  }
  void OnFlush() { m_bPending = FALSE; }

 private:
  BOOL m_bRunning = FALSE;  // between Run and the next Pause or Stop
  BOOL m_bPending = FALSE;  // an end-of-stream took effect while paused
};
