// Checks the order of the calls an upstream output pin makes on a downstream input pin, as a
// renderer would expect them, and keeps every breach as a readable line. It holds no lock: its
// owner feeds it under the owner's own lock, in the order the calls arrived.
//
// Checked: no sample after end-of-stream, no end flush without a begin flush, no sample accepted
// inside a flush, sample times never going backwards within a segment, lengths inside the buffer
// and stops not before starts, a new segment before the first sample of a run and before the
// first sample after a flush, and the discontinuity mark on that first sample after a flush. The
// last three can be switched off, for a source that is known to skip them.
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
  // A Stop. Until the next activation a sample is the source racing the stop (the graph stops
  // downstream first); it is turned away and its order is not checked. So is one before the
  // first activation.
  void OnInactive();

  // A sample entered Receive. The start time counts only when bTimeValid; the stop time only
  // when bStopValid. Returns whether the sample arrived inside a flush, which the owner hands
  // back to OnSampleAnswered.
  BOOL OnSampleArrived(LONG lIndex, BOOL bTimeValid, REFERENCE_TIME rtStart, BOOL bStopValid,
                       REFERENCE_TIME rtStop, LONG lActual, LONG lSize, BOOL bDiscontinuity);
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

  // After an end flush, the next sample must follow a NewSegment.
  void SetRequireSegmentAfterFlush(BOOL bRequire) { m_bRequireSegmentAfterFlush = bRequire; }
  // The first sample of every activation must follow a NewSegment.
  void SetRequireSegmentFirst(BOOL bRequire) { m_bRequireSegmentFirst = bRequire; }
  // The first sample outside a flush after every end flush carries the discontinuity mark.
  void SetRequireDiscontinuityAfterFlush(BOOL bRequire) {
    m_bRequireDiscontinuityAfterFlush = bRequire;
  }

  const std::vector<std::string>& Violations() const { return m_Violations; }

 private:
  void AddViolation(std::string strWhat);

  BOOL m_bInactive = TRUE;
  BOOL m_bFlushing = FALSE;
  BOOL m_bEndOfStream = FALSE;
  BOOL m_bAwaitingSegment = FALSE;        // an end flush came and no NewSegment yet
  BOOL m_bSegmentSeen = FALSE;            // a NewSegment came in this activation
  BOOL m_bAwaitingDiscontinuity = FALSE;  // an end flush came and no sample after it yet
  BOOL m_bRequireSegmentAfterFlush = TRUE;
  BOOL m_bRequireSegmentFirst = TRUE;
  BOOL m_bRequireDiscontinuityAfterFlush = TRUE;
  BOOL m_bHaveLastStart = FALSE;  // a timed sample has been seen in the current segment
  REFERENCE_TIME m_rtLastStart = 0;
  std::vector<std::string> m_Violations;
};
