/*
 * Turns each stream call into an event in m_Events, has m_Checker judge it, and wakes whoever
 * waits on m_cvChanged. A sample also gets an answer, settled in turn by the pin's own check, a
 * flush that overtook it, the gate and the scripted answers. Streaming threads held at the gate
 * and test threads in the WaitFor methods share m_mxRecords and that one condition variable, so
 * state changes they wait for must be followed by notify_all. Methods ending in Locked expect the
 * caller to hold the mutex.
 */
#include "tests/support/sink_recorder.h"

#include <chrono>
#include <utility>

#include "tests/support/sample_hash.h"

const char* SinkEventKindName(SinkEventKind eKind) {
  switch (eKind) {
    case SinkEventKind::Sample:
      return "sample";
    case SinkEventKind::EndOfStream:
      return "end-of-stream";
    case SinkEventKind::BeginFlush:
      return "begin flush";
    case SinkEventKind::EndFlush:
      return "end flush";
    case SinkEventKind::NewSegment:
      return "new segment";
  }
  return "?";
}

namespace {

// Reads what a renderer would look at; the sample belongs to the caller of Receive throughout.
void ReadSample(IMediaSample* pSample, BOOL bKeepBytes, SinkSample* pRecord) {
  REFERENCE_TIME rtStart = 0, rtStop = 0;
  // GetTime has three outcomes: S_OK gives both times, VFW_S_NO_STOP_TIME succeeds with only a
  // start, and a failure gives neither. Hence the start is valid on any success, but the stop only
  // on exactly S_OK.
  HRESULT hrTime = pSample->GetTime(&rtStart, &rtStop);
  pRecord->bTimeValid = SUCCEEDED(hrTime);
  pRecord->bStopValid = hrTime == S_OK;
  if (pRecord->bTimeValid) pRecord->rtStart = rtStart;
  if (pRecord->bStopValid) pRecord->rtStop = rtStop;
  pRecord->bSyncPoint = pSample->IsSyncPoint() == S_OK;
  pRecord->bDiscontinuity = pSample->IsDiscontinuity() == S_OK;
  pRecord->bPreroll = pSample->IsPreroll() == S_OK;
  pRecord->lActualLength = pSample->GetActualDataLength();
  pRecord->lBufferSize = pSample->GetSize();

  // Never read past the buffer, whatever length the sender claims (the checker reports it).
  LONG cb = pRecord->lActualLength;
  // With 5000 bytes claimed in a 4096-byte buffer, 4096 are hashed while lActualLength keeps the
  // 5000 for the checker.
  if (cb > pRecord->lBufferSize) cb = pRecord->lBufferSize;
  BYTE* pb = NULL;
  // A negative length or a missing pointer becomes zero bytes. Fnv1a64 then does not touch pb,
  // which may be NULL, and returns its starting value.
  if (cb < 0 || FAILED(pSample->GetPointer(&pb)) || !pb) cb = 0;
  pRecord->ullHash = Fnv1a64(pb, static_cast<size_t>(cb));
  if (bKeepBytes && cb > 0) pRecord->bytes.assign(pb, pb + cb);

  AM_MEDIA_TYPE* pmt = NULL;
  // GetMediaType answers S_FALSE with no type when the format has not changed. A type it does
  // return belongs to this function, so it is copied into the record and then freed.
  if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
    pRecord->bHasMediaType = SUCCEEDED(pRecord->mt.Set(*pmt));
    DeleteMediaType(pmt);
  }
}

}  // namespace

void CSinkRecorder::SetKeepBytes(BOOL bKeep) {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  m_bKeepBytes = bKeep;
}

void CSinkRecorder::AnswerSample(LONG lIndex, HRESULT hr) {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  // A second call for the same index replaces the first answer.
  m_AnswersByIndex[lIndex] = hr;
}

void CSinkRecorder::AnswerFromNow(HRESULT hr) {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  m_hrFromNow = hr;
}

void CSinkRecorder::SetHold(BOOL bHold) {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  m_bHold = bHold;
  // Leftover permits are dropped with the hold. If ReleaseHeld(3) had let only one call through,
  // the other two would otherwise open the gate at the next SetHold(TRUE).
  if (!bHold) m_cPermits = 0;
  m_cvChanged.notify_all();
}

void CSinkRecorder::ReleaseHeld(LONG cCalls) {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  // Permits add up and may come before the calls they release: with the hold on, ReleaseHeld(2)
  // lets the next two Receives through even if none is waiting yet.
  if (cCalls > 0) m_cPermits += cCalls;
  m_cvChanged.notify_all();
}

void CSinkRecorder::ExpectViolations(BOOL bExpect) {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  m_bViolationsExpected = bExpect;
}

void CSinkRecorder::ReportViolationsLocked() {
  const std::vector<std::string>& violations = m_Checker.Violations();
  // m_cViolationsReported is the index of the first violation not yet handled: with 1 handled out
  // of 3, entries 1 and 2 are reported now. It advances for expected violations too, so they do
  // not surface once ExpectViolations is turned off.
  for (; m_cViolationsReported < violations.size(); ++m_cViolationsReported) {
    if (!m_bViolationsExpected) {
      ADD_FAILURE() << "the stream broke its protocol: " << violations[m_cViolationsReported];
    }
  }
}

void CSinkRecorder::OnActive() {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  m_bInactive = FALSE;
  m_Checker.OnActive();
  m_cvChanged.notify_all();
}

void CSinkRecorder::OnInactive() {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  m_bInactive = TRUE;
  m_Checker.OnInactive();
  ++m_cDeactivations;
  m_cvChanged.notify_all();
}

HRESULT CSinkRecorder::OnReceive(IMediaSample* pSample, HRESULT hrStreaming) {
  SinkEvent event;
  event.eKind = SinkEventKind::Sample;
  event.dwThreadId = GetCurrentThreadId();
  std::unique_lock<std::mutex> lock(m_mxRecords);
  // Refused samples take an index as well, so the numbers given to AnswerSample count every
  // recorded Receive, not just accepted ones.
  const LONG lIndex = m_lNextIndex++;
  event.sample.lIndex = lIndex;
  ReadSample(pSample, m_bKeepBytes, &event.sample);
  const SinkSample& s = event.sample;
  const BOOL bArrivedWhileFlushing = m_Checker.OnSampleArrived(
      lIndex, s.bTimeValid, s.rtStart, s.bStopValid, s.rtStop, s.lActualLength, s.lBufferSize,
      s.bDiscontinuity);
  event.sample.bArrivedWhileFlushing = bArrivedWhileFlushing;
  // An index, not a reference: the gate releases the mutex while it waits, and an event appended
  // meanwhile can move the vector's storage. The sample is appended before its answer is known,
  // which lets WaitForSamples see one that is still held.
  const size_t iEvent = m_Events.size();
  AppendLocked(std::move(event));

  HRESULT hrAnswer = hrStreaming;
  // The pin's streaming check ran before this lock: a BeginFlush may have come in between.
  // The sample is refused then, as a renderer that checks under its own lock refuses it.
  if (hrAnswer == S_OK && bArrivedWhileFlushing) hrAnswer = S_FALSE;
  // Each step runs only while the answer is still S_OK, so a sample refused by a flush does not
  // wait at the gate, and one refused at the gate does not use up its scripted answer.
  if (hrAnswer == S_OK) hrAnswer = PassGateLocked(lock);
  if (hrAnswer == S_OK) hrAnswer = ScriptedAnswerLocked(lIndex);
  m_Checker.OnSampleAnswered(lIndex, bArrivedWhileFlushing, hrAnswer);
  ReportViolationsLocked();
  m_Events[iEvent].sample.hrAnswer = hrAnswer;
  m_cvChanged.notify_all();
  return hrAnswer;
}

// Returns S_OK to let the sample on, S_FALSE after a flush and VFW_E_WRONG_STATE after a stop. The
// wait gives up the caller's lock, so other recorder calls go on while a Receive is held, and
// takes it again before returning.
HRESULT CSinkRecorder::PassGateLocked(std::unique_lock<std::mutex>& lock) {
  if (!m_bHold) return S_OK;
  // Counted, not sampled: a flush or a stop that begins and ends before this thread wakes up
  // must still release it.
  const LONG cFlushesAtEntry = m_cFlushesBegun;
  const LONG cDeactivationsAtEntry = m_cDeactivations;
  // A stop that was complete before this call is already in the count taken above, so the wait
  // below would not notice it and could block for good.
  if (m_bInactive) return VFW_E_WRONG_STATE;
  // Announced before the wait, so WaitForWaitingReceives can tell a test that the call has reached
  // the gate.
  ++m_cWaiting;
  m_cvChanged.notify_all();
  m_cvChanged.wait(lock, [&] {
    return !m_bHold || m_cPermits > 0 || m_cFlushesBegun != cFlushesAtEntry ||
           m_cDeactivations != cDeactivationsAtEntry;
  });
  --m_cWaiting;
  m_cvChanged.notify_all();
  // A flush or stop wins over a permit and leaves it unspent: with one permit and a flush both
  // present, the call returns S_FALSE and the permit remains for the next held Receive.
  if (m_cFlushesBegun != cFlushesAtEntry) return S_FALSE;
  if (m_cDeactivations != cDeactivationsAtEntry) return VFW_E_WRONG_STATE;
  // Only an active hold spends permits. SetHold(FALSE) has already set the count to 0, and taking
  // one off would leave -1, swallowing the next permit.
  if (m_bHold) --m_cPermits;
  return S_OK;
}

HRESULT CSinkRecorder::ScriptedAnswerLocked(LONG lIndex) {
  auto it = m_AnswersByIndex.find(lIndex);
  // An answer set for this index goes before the general one and is erased once used.
  if (it == m_AnswersByIndex.end()) return m_hrFromNow;
  HRESULT hr = it->second;
  m_AnswersByIndex.erase(it);
  return hr;
}

BOOL CSinkRecorder::OnEndOfStream() {
  SinkEvent event;
  event.eKind = SinkEventKind::EndOfStream;
  event.dwThreadId = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(m_mxRecords);
  // Recorded even when the checker says it has no effect. A waiter woken by the append cannot look
  // before the lock is released, by which time the checker has run and violations are reported.
  AppendLocked(std::move(event));
  const BOOL bTookEffect = m_Checker.OnEndOfStream();
  ReportViolationsLocked();
  return bTookEffect;
}

void CSinkRecorder::OnBeginFlush() {
  SinkEvent event;
  event.eKind = SinkEventKind::BeginFlush;
  event.dwThreadId = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(m_mxRecords);
  m_Checker.OnBeginFlush();
  ++m_cFlushesBegun;
  AppendLocked(std::move(event));  // notifies the gate's waiters too
}

void CSinkRecorder::OnEndFlush() {
  SinkEvent event;
  event.eKind = SinkEventKind::EndFlush;
  event.dwThreadId = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(m_mxRecords);
  m_Checker.OnEndFlush();
  ReportViolationsLocked();
  AppendLocked(std::move(event));
}

void CSinkRecorder::OnNewSegment(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double dRate) {
  SinkEvent event;
  event.eKind = SinkEventKind::NewSegment;
  event.dwThreadId = GetCurrentThreadId();
  event.rtSegmentStart = rtStart;
  event.rtSegmentStop = rtStop;
  event.dSegmentRate = dRate;
  std::lock_guard<std::mutex> lock(m_mxRecords);
  m_Checker.OnNewSegment(rtStart, rtStop, dRate);
  AppendLocked(std::move(event));
}

void CSinkRecorder::AppendLocked(SinkEvent event) {
  m_Events.push_back(std::move(event));
  m_cvChanged.notify_all();
}

std::vector<SinkEvent> CSinkRecorder::Events() const {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  // Returns a copy made under the lock, so a test can walk it while the stream goes on adding
  // events.
  return m_Events;
}

std::vector<SinkSample> CSinkRecorder::Samples() const { return SamplesAnswered(FALSE); }

std::vector<SinkSample> CSinkRecorder::Accepted() const { return SamplesAnswered(TRUE); }

std::vector<SinkSample> CSinkRecorder::SamplesAnswered(BOOL bAcceptedOnly) const {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  std::vector<SinkSample> samples;
  for (const SinkEvent& event : m_Events) {
    if (event.eKind != SinkEventKind::Sample) continue;
    // Only S_OK counts as accepted; S_FALSE, though a success code, means the sample was refused.
    if (bAcceptedOnly && event.sample.hrAnswer != S_OK) continue;
    samples.push_back(event.sample);
  }
  return samples;
}

std::vector<std::string> CSinkRecorder::Violations() const {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  return m_Checker.Violations();
}

LONG CSinkRecorder::Count(SinkEventKind eKind) const {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  return CountLocked(eKind);
}

LONG CSinkRecorder::WaitingReceives() const {
  std::lock_guard<std::mutex> lock(m_mxRecords);
  return m_cWaiting;
}

LONG CSinkRecorder::CountLocked(SinkEventKind eKind) const {
  LONG c = 0;
  for (const SinkEvent& event : m_Events) {
    if (event.eKind == eKind) ++c;
  }
  return c;
}

LONG CSinkRecorder::AcceptedLocked() const {
  LONG c = 0;
  for (const SinkEvent& event : m_Events) {
    if (event.eKind == SinkEventKind::Sample && event.sample.hrAnswer == S_OK) ++c;
  }
  return c;
}

template <class Pred>
testing::AssertionResult CSinkRecorder::WaitUntil(DWORD dwMs, Pred pred,
                                                  const std::string& strWhat) const {
  std::unique_lock<std::mutex> lock(m_mxRecords);
  // The predicate runs with m_mxRecords held, so it must use the Locked counters; Count would lock
  // the same mutex again. It is tested before any waiting, so a condition already met succeeds at
  // once, even with a timeout of 0. On a timeout the lock is still held, so the numbers in the
  // message belong to one moment.
  if (m_cvChanged.wait_for(lock, std::chrono::milliseconds(dwMs), pred)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "waited " << dwMs << " ms for " << strWhat << "; recorded "
         << CountLocked(SinkEventKind::Sample) << " samples (" << AcceptedLocked() << " accepted), "
         << CountLocked(SinkEventKind::EndOfStream) << " end-of-stream, "
         << CountLocked(SinkEventKind::BeginFlush) << " begin flush, "
         << CountLocked(SinkEventKind::EndFlush) << " end flush, "
         << CountLocked(SinkEventKind::NewSegment) << " new segment; " << m_cWaiting
         << " waiting in Receive";
}

testing::AssertionResult CSinkRecorder::WaitForSamples(LONG cSamples, DWORD dwMs) const {
  // Counts refused and still held samples too. With three recorded and one of them refused, this
  // is satisfied at 3 while WaitForAccepted(3) keeps waiting.
  return WaitUntil(
      dwMs, [&] { return CountLocked(SinkEventKind::Sample) >= cSamples; },
      std::to_string(cSamples) + " samples");
}

testing::AssertionResult CSinkRecorder::WaitForAccepted(LONG cSamples, DWORD dwMs) const {
  // The total covers the whole recording: after 5 accepted samples, waiting for 2 more means
  // asking for 7.
  return WaitUntil(
      dwMs, [&] { return AcceptedLocked() >= cSamples; },
      std::to_string(cSamples) + " accepted samples");
}

testing::AssertionResult CSinkRecorder::WaitForEvents(SinkEventKind eKind, LONG cEvents,
                                                      DWORD dwMs) const {
  return WaitUntil(
      dwMs, [&] { return CountLocked(eKind) >= cEvents; },
      std::to_string(cEvents) + " x " + SinkEventKindName(eKind));
}

testing::AssertionResult CSinkRecorder::WaitForEndOfStream(DWORD dwMs) const {
  // An end-of-stream recorded earlier satisfies this at once; for a second one, call WaitForEvents
  // with a count of 2.
  return WaitForEvents(SinkEventKind::EndOfStream, 1, dwMs);
}

testing::AssertionResult CSinkRecorder::WaitForWaitingReceives(LONG cWaiting, DWORD dwMs) const {
  // Unlike the event counts, m_cWaiting falls again when a call leaves the gate, so this asks how
  // many are held at the same time.
  return WaitUntil(
      dwMs, [&] { return m_cWaiting >= cWaiting; },
      std::to_string(cWaiting) + " Receive calls held at the gate");
}
