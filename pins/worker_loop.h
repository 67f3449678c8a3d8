// The worker protocol every output pin's ThreadProc follows, written once in
// CTessorOutputPin::RunWorker (worker_loop.cpp). A concrete pin describes which optional steps its
// worker takes (WorkerShape) and plugs its fetch, delivery and advance in (CWorkerSteps).
//
// One iteration, in this order:
//   [stepping]       record the thread in m_hWorker (when the shape says so), wait at the step
//                    gate, leave when m_bExit is set
//   BeginIteration
//   Fetch            timed and counted; then m_hFetchEvent is set, whatever the result
//   [time limit]     limit reached: the fetched object is released undelivered; end of source
//   success          HasUsableFetch: DeliverFetched; negative raises VT_EC_DELIVER_FAILED
//                    (graph events) unless the pin is being stopped (a refusal then is no
//                    failure), exactly S_OK calls Advance; ReleaseFetched; the
//                    end-of-stream-sent flag is cleared. A success that handed back nothing
//                    usable is a failed fetch (below).
//   end of source    (VT_E_END_OF_SOURCE) end-of-stream once per segment, then 1 ms sleeps; an
//                    end decided from a fetch that a seek has overtaken is not sent (it belongs
//                    to the old segment), and a seek lets the new segment's end go out again.
//                    Once the end went out, nothing more of that segment does: what a later
//                    poll brings back is released undelivered
//   other failure    VT_EC_FETCH_FAILED (graph events); the flag keeps its value
//   repeated failure an attempt that moved nothing on (a failed fetch, a delivery other than
//                    S_OK) at the same position, in the same segment, as the attempt before it,
//                    which moved nothing on either: 1 ms pause, the end-of-source poll's. The
//                    first retry is immediate; a failure that persists costs about a thousand
//                    attempts (and events) a second, never a busy core.
//   m_hDoneEvent set; wait at the run gate; EndIteration; leave when m_bExit is set.
// Around the loop: COM entered (CoInitialize) and left, the start signal (the worker's own event;
// Active has opened the gates already), OnWorkerStart and the thread's background mode and
// priority before it, OnWorkerEnd and the end of background mode after it. A start-only worker
// signals its start and ends. A C++ exception ends the worker with EC_ERRORABORT to the graph.
#pragma once

#include <windows.h>

// The optional steps a worker takes; the rest of the protocol is common to all.
struct WorkerShape {
  BOOL bStartOnly;           // signals its start and ends: no loop (the track-mode pins)
  BOOL bStepping;            // waits at the step gate before every iteration
  BOOL bRecordsThread;       // publishes itself in m_hWorker while stepping (SetWorkerPriority)
  BOOL bAppliesThreadMode;   // background mode (when m_bBackground) and m_nPriority at start
  BOOL bEndsBackgroundMode;  // THREAD_MODE_BACKGROUND_END on leaving when m_bBackground is set
  BOOL bAppliesTimeLimit;    // ends the stream once m_nElapsedMs reaches m_nTimeLimitMs
  BOOL bRaisesGraphEvents;   // VT_EC_FETCH_FAILED and VT_EC_DELIVER_FAILED
};

// The pin's part of one worker run. The object lives on the worker's stack for the whole run and
// every call comes on the worker thread, so it keeps the fetched object without a lock.
class CWorkerSteps {
 public:
  virtual ~CWorkerSteps() = default;

  // Once, after the start signal and before the thread settings.
  virtual void OnWorkerStart() {}
  // Once, after the loop has ended and before the thread settings are undone.
  virtual void OnWorkerEnd() {}
  // Every iteration, after the step gate and before the fetch.
  virtual void BeginIteration() {}
  // Asks the host for the object at the current position and keeps it. Returns the host's result.
  virtual HRESULT Fetch() = 0;
  // Where the last Fetch asked, in the steps' own unit: two attempts at one position give the
  // same value (the loop paces failures that repeat there).
  virtual LONGLONG FetchPosition() const = 0;
  // Whether this iteration's fetch path is subject to the time limit (shapes that apply one).
  virtual BOOL TimeLimitApplies() { return TRUE; }
  // After a successful fetch: whether an object came back that can be delivered.
  virtual BOOL HasUsableFetch() = 0;
  // Whether Fetch kept an object (usable or not), without asking the host anything: one the
  // end of the stream or the time limit then releases undelivered is counted.
  virtual BOOL HoldsFetched() const = 0;
  // Stamps and delivers what was fetched; returns the delivery result.
  virtual HRESULT DeliverFetched() = 0;
  // After a delivery that returned exactly S_OK: moves the position on.
  virtual void Advance() = 0;
  // Drops whatever Fetch kept (the host's release); called in every iteration, once.
  virtual void ReleaseFetched() = 0;
  // Every iteration, after the run gate and before the exit test.
  virtual void EndIteration() {}
};

// The steps of a start-only worker, which never calls them.
class CNoWorkerSteps final : public CWorkerSteps {
 public:
  HRESULT Fetch() override { return E_UNEXPECTED; }
  LONGLONG FetchPosition() const override { return 0; }
  BOOL HasUsableFetch() override { return FALSE; }
  BOOL HoldsFetched() const override { return FALSE; }
  HRESULT DeliverFetched() override { return E_UNEXPECTED; }
  void Advance() override {}
  void ReleaseFetched() override {}
};
