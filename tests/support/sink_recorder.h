// What a recording sink saw, in arrival order, with the protocol checks over it, the scripted
// answers of Receive and the gate that can hold Receive. Plain C++, thread-safe: the upstream
// worker feeds it through the sink's input pin while the test thread reads and waits.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "baseclasses/media_type.h"
#include "tools/sinks/stream_protocol_checker.h"
#include "tests/support/test_timeouts.h"

enum class SinkEventKind { Sample, EndOfStream, BeginFlush, EndFlush, NewSegment };

const char* SinkEventKindName(SinkEventKind eKind);

// One Receive call. Every call counts, also those turned away (flushing, stopped).
struct SinkSample {
  LONG lIndex = 0;               // order of the Receive call, from 0
  HRESULT hrAnswer = E_PENDING;  // what Receive returned; E_PENDING while it is still inside
  BOOL bArrivedWhileFlushing = FALSE;
  BOOL bTimeValid = FALSE;  // a start time was set
  BOOL bStopValid = FALSE;  // a stop time was set too
  REFERENCE_TIME rtStart = 0;
  REFERENCE_TIME rtStop = 0;
  BOOL bSyncPoint = FALSE;
  BOOL bDiscontinuity = FALSE;
  BOOL bPreroll = FALSE;
  LONG lActualLength = 0;
  LONG lBufferSize = 0;        // IMediaSample::GetSize: the granted buffer
  std::uint64_t ullHash = 0;   // Fnv1a64 of the actual bytes
  std::vector<BYTE> bytes;     // the actual bytes, when the recorder keeps them
  BOOL bHasMediaType = FALSE;  // a media type was attached (a format change)
  CMediaType mt;               // that type
};

struct SinkEvent {
  SinkEventKind eKind = SinkEventKind::Sample;
  DWORD dwThreadId = 0;               // the thread that made the call
  SinkSample sample;                  // eKind == Sample
  REFERENCE_TIME rtSegmentStart = 0;  // eKind == NewSegment
  REFERENCE_TIME rtSegmentStop = 0;
  double dSegmentRate = 0.0;
};

class CSinkRecorder {
 public:
  CSinkRecorder() = default;
  CSinkRecorder(const CSinkRecorder&) = delete;
  CSinkRecorder& operator=(const CSinkRecorder&) = delete;

  // ---- configuration, any thread, any time
  void SetKeepBytes(BOOL bKeep);
  // The answer to Receive call lIndex (counted from 0), once; it outranks AnswerFromNow.
  void AnswerSample(LONG lIndex, HRESULT hr);
  // The answer to every later Receive; S_OK restores the normal one.
  void AnswerFromNow(HRESULT hr);
  // While holding, Receive blocks after being recorded until ReleaseHeld lets it through, the
  // hold is lifted, a BeginFlush arrives (then it answers S_FALSE, as a renderer's blocked
  // Receive does) or the pin is deactivated (VFW_E_WRONG_STATE).
  void SetHold(BOOL bHold);
  // Lets cCalls held (or future held) Receive calls through with their normal answer.
  void ReleaseHeld(LONG cCalls);
  // A protocol breach fails the running test the moment it is seen, on whatever thread made the
  // call. A test that feeds breaches on purpose says so and reads Violations itself.
  void ExpectViolations(BOOL bExpect);

  // ---- fed by the sink's input pin
  void OnActive();
  void OnInactive();
  // Records the sample; when hrStreaming (the base pin's verdict) is S_OK, holds at the gate
  // and picks the scripted answer. Returns what Receive answers.
  HRESULT OnReceive(IMediaSample* pSample, HRESULT hrStreaming);
  // Returns whether the end-of-stream took effect (not inside a flush).
  BOOL OnEndOfStream();
  void OnBeginFlush();
  void OnEndFlush();
  void OnNewSegment(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double dRate);

  // ---- reading, snapshots
  std::vector<SinkEvent> Events() const;
  std::vector<SinkSample> Samples() const;   // every Receive call
  std::vector<SinkSample> Accepted() const;  // the calls answered S_OK
  std::vector<std::string> Violations() const;
  LONG Count(SinkEventKind eKind) const;
  LONG WaitingReceives() const;  // Receive calls blocked at the gate now

  // ---- waits on the recorded calls; the failure says what was seen
  testing::AssertionResult WaitForSamples(LONG cSamples, DWORD dwMs = kGenerousWaitMs) const;
  testing::AssertionResult WaitForAccepted(LONG cSamples, DWORD dwMs = kGenerousWaitMs) const;
  testing::AssertionResult WaitForEvents(SinkEventKind eKind, LONG cEvents,
                                         DWORD dwMs = kGenerousWaitMs) const;
  testing::AssertionResult WaitForEndOfStream(DWORD dwMs = kGenerousWaitMs) const;
  testing::AssertionResult WaitForWaitingReceives(LONG cWaiting,
                                                  DWORD dwMs = kGenerousWaitMs) const;

 private:
  template <class Pred>
  testing::AssertionResult WaitUntil(DWORD dwMs, Pred pred, const std::string& strWhat) const;
  std::vector<SinkSample> SamplesAnswered(BOOL bAcceptedOnly) const;
  LONG CountLocked(SinkEventKind eKind) const;
  LONG AcceptedLocked() const;
  // The gate: returns the answer forced by a flush or deactivation, or S_OK to go on.
  HRESULT PassGateLocked(std::unique_lock<std::mutex>& lock);
  HRESULT ScriptedAnswerLocked(LONG lIndex);
  void AppendLocked(SinkEvent event);
  // Fails the running test with every breach the checker found since the last call.
  void ReportViolationsLocked();

  mutable std::mutex m_mxRecords;               // guards every member below; a leaf lock
  mutable std::condition_variable m_cvChanged;  // notified on every change a wait may look at
  std::vector<SinkEvent> m_Events;
  CStreamProtocolChecker m_Checker;
  size_t m_cViolationsReported = 0;
  BOOL m_bViolationsExpected = FALSE;
  LONG m_lNextIndex = 0;
  BOOL m_bKeepBytes = FALSE;
  std::map<LONG, HRESULT> m_AnswersByIndex;
  HRESULT m_hrFromNow = S_OK;
  BOOL m_bHold = FALSE;
  LONG m_cPermits = 0;        // held calls that ReleaseHeld lets through
  LONG m_cWaiting = 0;        // calls blocked at the gate
  BOOL m_bInactive = TRUE;    // between Inactive and the next Active
  LONG m_cFlushesBegun = 0;   // BeginFlush calls so far
  LONG m_cDeactivations = 0;  // Inactive calls so far
};
