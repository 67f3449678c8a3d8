#include "tools/sinks/stream_protocol_checker.h"

#include <utility>

void CStreamProtocolChecker::OnActive() {
  m_bInactive = FALSE;
  m_bFlushing = FALSE;
  m_bEndOfStream = FALSE;
  m_bAwaitingSegment = FALSE;
  m_bSegmentSeen = FALSE;
  m_bAwaitingDiscontinuity = FALSE;
  m_bHaveLastStart = FALSE;
}

void CStreamProtocolChecker::OnInactive() { m_bInactive = TRUE; }

BOOL CStreamProtocolChecker::OnSampleArrived(LONG lIndex, BOOL bTimeValid, REFERENCE_TIME rtStart,
                                             BOOL bStopValid, REFERENCE_TIME rtStop, LONG lActual,
                                             LONG lSize, BOOL bDiscontinuity) {
  const std::string strSample = "sample " + std::to_string(lIndex);
  if (lActual < 0 || lActual > lSize) {
    AddViolation(strSample + " has actual length " + std::to_string(lActual) + " in a buffer of " +
                 std::to_string(lSize));
  }
  if (bTimeValid && bStopValid && rtStop < rtStart) {
    AddViolation(strSample + " stops at " + std::to_string(rtStop) + " before its start " +
                 std::to_string(rtStart));
  }
  // A sample inside a flush is the source racing the flush; the renderer turns it away and its
  // times belong to the segment being flushed, so they are not compared.
  if (m_bFlushing) return TRUE;
  if (m_bInactive) return FALSE;

  if (m_bEndOfStream) AddViolation(strSample + " after end-of-stream");
  if (m_bAwaitingSegment && m_bRequireSegmentAfterFlush) {
    AddViolation(strSample + " after an end flush and before a new segment");
  }
  if (!m_bSegmentSeen && m_bRequireSegmentFirst) {
    AddViolation(strSample + " before the first new segment of the run");
  }
  if (m_bAwaitingDiscontinuity && m_bRequireDiscontinuityAfterFlush && !bDiscontinuity) {
    AddViolation(strSample + " is the first after a flush and carries no discontinuity");
  }
  m_bAwaitingDiscontinuity = FALSE;
  if (bTimeValid) {
    if (m_bHaveLastStart && rtStart < m_rtLastStart) {
      AddViolation(strSample + " starts at " + std::to_string(rtStart) +
                   ", before the previous sample's " + std::to_string(m_rtLastStart) +
                   " in the same segment");
    }
    m_bHaveLastStart = TRUE;
    m_rtLastStart = rtStart;
  }
  return FALSE;
}

void CStreamProtocolChecker::OnSampleAnswered(LONG lIndex, BOOL bArrivedWhileFlushing,
                                              HRESULT hrAnswer) {
  if (hrAnswer == S_OK && (bArrivedWhileFlushing || m_bFlushing)) {
    AddViolation("sample " + std::to_string(lIndex) + " accepted while flushing");
  }
}

BOOL CStreamProtocolChecker::OnEndOfStream() {
  if (m_bFlushing) return FALSE;
  m_bEndOfStream = TRUE;
  return TRUE;
}

void CStreamProtocolChecker::OnBeginFlush() {
  // A second BeginFlush in a row is harmless: the graph and the source may both flush.
  m_bFlushing = TRUE;
  m_bEndOfStream = FALSE;
}

void CStreamProtocolChecker::OnEndFlush() {
  if (!m_bFlushing) AddViolation("end flush without a begin flush");
  m_bFlushing = FALSE;
  m_bEndOfStream = FALSE;
  m_bAwaitingSegment = TRUE;
  m_bAwaitingDiscontinuity = TRUE;
  m_bHaveLastStart = FALSE;
}

void CStreamProtocolChecker::OnNewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  // The segment's values are the source's business (a seek past the end gives a start beyond
  // the stop); only the stream's order is checked here.
  m_bEndOfStream = FALSE;
  m_bAwaitingSegment = FALSE;
  m_bSegmentSeen = TRUE;
  m_bHaveLastStart = FALSE;
}

void CStreamProtocolChecker::AddViolation(std::string strWhat) {
  m_Violations.push_back(std::move(strWhat));
}
