// Checks the order of the calls an upstream output pin makes on a downstream input pin, as a
// renderer would expect them, and keeps every breach as a readable line. It holds no lock: its
// owner feeds it under the owner's own lock, in the order the calls arrived.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>
#include <vector>

class CStreamProtocolChecker {
 public:
  // A new activation (Pause from Stopped): the stream starts afresh, with no segment, no
  // end-of-stream and no flush behind it.
  void OnActive();

  // A sample entered Receive. The start time counts only when bTimeValid; the stop time only
  // when bStopValid. Returns whether the sample arrived inside a flush, which the owner hands
  // back to OnSampleAnswered.
  BOOL OnSampleArrived(LONG lIndex, BOOL bTimeValid, REFERENCE_TIME rtStart, BOOL bStopValid,
                       REFERENCE_TIME rtStop, LONG lActual, LONG lSize);
  // Receive is about to return hrAnswer for sample lIndex.
  void OnSampleAnswered(LONG lIndex, BOOL bArrivedWhileFlushing, HRESULT hrAnswer);

  // An end-of-stream inside a flush is dropped, as a renderer drops it: it neither ends the
  // stream nor counts as a breach. Returns whether the end-of-stream took effect.
  BOOL OnEndOfStream();
  void OnBeginFlush();
  void OnEndFlush();
  void OnNewSegment(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double dRate);

  BOOL IsFlushing() const { return m_bFlushing; }
  BOOL IsEndOfStream() const { return m_bEndOfStream; }

  // Optional strictness: after an end flush, the next sample must follow a NewSegment. Off by
  // default, because a worker that was between its fetch and its delivery when the flush began
  // may legitimately deliver once more before the segment arrives.
  void SetRequireSegmentAfterFlush(BOOL bRequire) { m_bRequireSegmentAfterFlush = bRequire; }

  const std::vector<std::string>& Violations() const { return m_Violations; }

 private:
  void AddViolation(std::string strWhat);

  BOOL m_bFlushing = FALSE;
  BOOL m_bEndOfStream = FALSE;
  BOOL m_bAwaitingSegment = FALSE;  // an end flush came and no NewSegment yet
  BOOL m_bRequireSegmentAfterFlush = FALSE;
  BOOL m_bHaveLastStart = FALSE;  // a timed sample has been seen in the current segment
  REFERENCE_TIME m_rtLastStart = 0;
  std::vector<std::string> m_Violations;
};
