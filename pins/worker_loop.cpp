// CTessorOutputPin::RunWorker: the one worker loop. The order of operations is in worker_loop.h.
// Runs on the worker thread and takes no lock but the leaf m_WorkerLock (inside Record/Withdraw).
#include "pins/tessor_output_pin.h"

namespace {

// Tells the loop what the iteration ended with: Delivered, an S_OK delivery (the position moved
// on); EndOfSource, for the end-of-source handling; Failed, anything else (an attempt that moved
// nothing on, whose repeat at the same place is paced).
enum class IterationEnd { Delivered, EndOfSource, Failed };

// The pause of an end-of-source poll, and before an attempt that follows a repeated failure.
const DWORD kPollPauseMs = 1;

// An attempt that moved nothing on, and where: the next one at the same place (same segment,
// same position) repeats it. Once repeated, every later one there does too.
class CFailedAttempt {
 public:
  void Clear() { m_bValid = FALSE; }
  void Record(LONG nSeek, LONGLONG llPosition) {
    m_bValid = TRUE;
    m_nSeek = nSeek;
    m_llPosition = llPosition;
  }
  BOOL Repeats(LONG nSeek, LONGLONG llPosition) const {
    return m_bValid && m_nSeek == nSeek && m_llPosition == llPosition;
  }

 private:
  BOOL m_bValid = FALSE;
  LONG m_nSeek = 0;
  LONGLONG m_llPosition = 0;
};

}  // namespace

DWORD CTessorOutputPin::RunWorker(const WorkerShape& shape, CWorkerSteps& steps) {
  // Under the kit's thread start the apartment is already multithreaded: this fails with
  // RPC_E_CHANGED_MODE and is then not undone.
  const HRESULT hrCom = CoInitialize(NULL);
  Trace(VtTraceLevel::Info, VtTraceCategory::Worker, L"worker started", S_OK, 1, m_nMode);
  m_evWorkerStarted.Set();  // releases Active
  if (shape.bStartOnly) {
    if (SUCCEEDED(hrCom)) CoUninitialize();
    Trace(VtTraceLevel::Info, VtTraceCategory::Worker, L"worker ended", S_OK, 0, m_nMode);
    return 0;
  }

  const HRESULT hrWall = CallBehindWall([&] {
    RunWorkerLoop(shape, steps);
    return S_OK;
  });
  if (FAILED(hrWall)) NotifyWorkerAborted(hrWall);

  if (shape.bRecordsThread) WithdrawWorkerThread();
  if (shape.bEndsBackgroundMode && m_bBackground.load()) {
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
  }
  if (SUCCEEDED(hrCom)) CoUninitialize();
  Trace(VtTraceLevel::Info, VtTraceCategory::Worker, L"worker ended", hrWall, 0, m_nMode);
  return 0;
}

void CTessorOutputPin::PollPause() { Sleep(kPollPauseMs); }

HRESULT CTessorOutputPin::TimedFetch(CWorkerSteps& steps) {
  const LONGLONG llStart = CPinCounters::Now();
  const HRESULT hr = steps.Fetch();
  const LONGLONG llTicks = CPinCounters::Now() - llStart;
  // The host's answer as it came, whatever the loop then makes of it (a fetch polled after the
  // stream's end counts too, though it raises no event).
  m_Counters.CountFetch(llTicks);
  if (FAILED(hr) && hr != VT_E_END_OF_SOURCE) {
    m_Counters.CountFetchFailure();
  } else if (SUCCEEDED(hr) && !steps.HoldsFetched()) {
    m_Counters.CountFetchEmpty();
  }
  if (TraceEnabled(VtTraceLevel::Verbose, VtTraceCategory::Fetch)) {
    Trace(VtTraceLevel::Verbose, VtTraceCategory::Fetch, L"fetch", hr,
          VtMsToRefTime(m_nElapsedMs.load()), CPinCounters::TicksToMicroseconds(llTicks));
  }
  return hr;
}

void CTessorOutputPin::RunWorkerLoop(const WorkerShape& shape, CWorkerSteps& steps) {
  steps.OnWorkerStart();
  if (shape.bAppliesThreadMode) {
    if (m_bBackground.load()) SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    SetThreadPriority(GetCurrentThread(), m_nPriority.load());
  }

  // The end-of-stream-sent flag, and the seek count of the segment it was sent in: a seek gives
  // the new segment an end of its own even where the position did not move.
  BOOL bEndOfStreamSent = FALSE;
  LONG nEndOfStreamSeek = 0;
  // The last attempt that moved nothing on: where it asked, in which segment.
  CFailedAttempt lastFailure;
  for (;;) {
    if (shape.bStepping) {
      if (shape.bRecordsThread) RecordWorkerThread();
      m_hStepEvent.Wait();
      if (m_bExit.load()) break;
    }

    steps.BeginIteration();
    // Read before the steps read their position: a seek between the two reads makes this count
    // the older one, so an end of source found at the new position waits one iteration.
    const LONG nFetchSeek = SeekCount();
    const HRESULT hr = TimedFetch(steps);
    m_hFetchEvent.Set();

    // Once its end went downstream a segment stays ended, whatever a poll brings back: a sample
    // after the end-of-stream breaks the stream. A seek starts a segment that may run again.
    if (bEndOfStreamSent && nEndOfStreamSeek != nFetchSeek) bEndOfStreamSent = FALSE;
    IterationEnd end = IterationEnd::Failed;
    if (bEndOfStreamSent ||
        (shape.bAppliesTimeLimit && steps.TimeLimitApplies() && TimeLimitReached())) {
      // The segment has ended, or the time limit cuts it here: what came back goes nowhere.
      end = IterationEnd::EndOfSource;
      if (steps.HoldsFetched()) m_Counters.CountReleasedUndelivered();
    } else if (SUCCEEDED(hr) && steps.HasUsableFetch()) {
      const HRESULT hrDeliver = steps.DeliverFetched();
      if (FAILED(hrDeliver)) {
        if (RefusedByStop(hrDeliver)) {
          // Downstream stopped first, as a graph stops it: what it refused is no failure.
          Trace(VtTraceLevel::Info, VtTraceCategory::Sample, L"delivery refused by a stop",
                hrDeliver);
        } else {
          m_Counters.CountDeliveryFailure();
          Trace(VtTraceLevel::Warning, VtTraceCategory::Sample, L"delivery failed", hrDeliver);
          if (shape.bRaisesGraphEvents) NotifyDeliverFailed();
        }
      }
      if (hrDeliver == S_OK) {
        steps.Advance();
        end = IterationEnd::Delivered;
      }
    } else if (hr == VT_E_END_OF_SOURCE) {
      end = IterationEnd::EndOfSource;
    } else {
      // An object that came back unusable counts with the fetches that handed out nothing.
      if (SUCCEEDED(hr) && steps.HoldsFetched()) m_Counters.CountFetchEmpty();
      Trace(VtTraceLevel::Warning, VtTraceCategory::Fetch,
            SUCCEEDED(hr) ? L"fetch handed out nothing usable" : L"fetch failed", hr);
      if (shape.bRaisesGraphEvents) NotifyFetchFailed();
    }
    // Whatever came back is dropped in every case: delivered, cut by the limit, unusable, or
    // handed out by a host that also reported a failure.
    steps.ReleaseFetched();

    if (end == IterationEnd::EndOfSource) {
      // An end decided from a fetch that a seek overtook belongs to the old segment.
      if (!bEndOfStreamSent &&
          DeliverIfCurrent(nFetchSeek, [&] {
            DeliverEndOfStream();  // downstream's answer changes nothing: the segment has ended
            return S_OK;
          }) == S_OK) {
        bEndOfStreamSent = TRUE;
        nEndOfStreamSeek = nFetchSeek;
        m_Counters.CountEndOfStream();
        Trace(VtTraceLevel::Info, VtTraceCategory::EndOfStream, L"end of stream", hr,
              m_nElapsedMs.load());
      } else {
        PollPause();
      }
      lastFailure.Clear();
    } else if (end == IterationEnd::Delivered) {
      lastFailure.Clear();
    } else if (lastFailure.Repeats(nFetchSeek, steps.FetchPosition())) {
      PollPause();
    } else {
      lastFailure.Record(nFetchSeek, steps.FetchPosition());
    }

    m_hDoneEvent.Set();
    m_hRunEvent.Wait();
    steps.EndIteration();
    if (m_bExit.load()) break;
  }
  steps.OnWorkerEnd();
}
