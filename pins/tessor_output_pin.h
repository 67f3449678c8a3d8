// CTessorOutputPin: the common base of every output pin of CVantrelSplitter. An output pin of the
// kit joined with a worker thread that fetches from the host and delivers downstream.
//
// Threads. The application thread runs Active, Inactive, the seek broadcast and PauseStepping,
// always holding the pin lock (the filter's m_Lock). The worker never takes that lock: Active and
// Inactive wait for the worker while holding it. The renderer's thread calls Notify.
//
// Hand-over between the two is four manual-reset events, an exit flag and a flushing flag:
//   m_hStepEvent   set by the worker first thing (Active waits for it), by Inactive outside
//                  Playback mode (and always for a pin whose worker steps, so a stepping worker is
//                  never left at its gate), and by the filter's Run in Export mode; reset by
//                  Inactive in Playback mode and by PauseStepping. Stepping workers wait on it
//                  before every iteration.
//   m_hRunEvent    set by the worker at start and by DeliverNewSegment; reset by DeliverBeginFlush;
//                  every worker waits on it at the end of every iteration.
//   m_hDoneEvent   set by the worker at the end of every iteration; reset by DeliverBeginFlush;
//                  SetStartPosition waits on it (100 ms) while the filter is paused.
//   m_hFetchEvent  set by the worker after every fetch; reset by DeliverNewSegment just before
//                  its 1000 ms wait for the first fetch from the new position.
// A value the other thread needs is stored (atomically) before the event that lets that thread
// go on is set; the worker tests m_bExit only after returning from a wait.
#pragma once

#include <atomic>

#include "baseclasses/streams.h"
#include "quenVantrel.h"
#include "pins/worker_loop.h"

class CVantrelSplitter;

class CTessorOutputPin : public CAMThread, public CBaseOutputPin {
 public:
  // Contract for concrete pins:
  //   ThreadProc       the worker loop; runs on the worker thread, no lock. Returns
  //                    RunWorker(shape, steps), which keeps the protocol's order (worker_loop.h).
  //                    A pin that is destroyed must have been made Inactive first: the worker
  //                    runs the concrete pin's steps.
  //   CheckMediaType   no lock; DecideBufferSize, GetMediaType, SetMediaType under the pin lock.
  //   SetStartPosition application thread, inside the seek broadcast.
  // A failure to create one of the four events is reported through phr.
  CTessorOutputPin(LPCTSTR pObjectName, HRESULT* phr, CVantrelSplitter* pSplitter, CCritSec* pLock,
                   LPCWSTR pName, ITimelineSource* pSource, int nStream);
  ~CTessorOutputPin() override;

  // Moves the next fetch to rtStart (100 ns) and marks the next sample discontinuous. The base
  // answers VT_E_NOT_READY: a pin without a position (track mode) cannot be moved.
  virtual HRESULT SetStartPosition(REFERENCE_TIME rtStart);

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  // The filter's Pause from Running in Export mode: a stepping worker stops at its gate.
  HRESULT PauseStepping();
  // The filter's Run in Export mode: opens the step gate.
  void OpenStepGate();

  // Settings the roster copies into new pins and the host's setters write into live pins.
  int Mode() const { return m_nMode; }
  int Stream() const { return m_nStream; }
  void SetBackgroundMode(BOOL b) { m_bBackground.store(b, std::memory_order_release); }
  BOOL BackgroundMode() const { return m_bBackground.load(std::memory_order_acquire); }
  void SetPriority(int n) { m_nPriority.store(n, std::memory_order_release); }
  int Priority() const { return m_nPriority.load(std::memory_order_acquire); }
  void SetTimeLimit(int nMs) { m_nTimeLimitMs.store(nMs, std::memory_order_release); }
  int TimeLimitMs() const { return m_nTimeLimitMs.load(std::memory_order_acquire); }
  void SetExportSourceMode(BOOL b) { m_bExportSource.store(b, std::memory_order_release); }
  BOOL ExportSourceMode() const { return m_bExportSource.load(std::memory_order_acquire); }
  // SetWorkerPriority of the filter: reaches the worker only while it has recorded itself in
  // m_hWorker; S_FALSE when no worker is recorded. Never touches a closed handle.
  HRESULT SetWorkerThreadPriority(int nPriority);

 protected:
  // The worker protocol (worker_loop.h): a concrete ThreadProc describes its worker and returns
  // RunWorker(shape, steps). Worker thread, no lock.
  DWORD RunWorker(const WorkerShape& shape, CWorkerSteps& steps);

  // The pieces of Active and Inactive, for pins that override them. All under the pin lock.
  // Starts the worker; a failure when no thread could be started.
  HRESULT StartWorkerLocked();
  // Waits for the start signal of a worker that exists; returns at once without one.
  void WaitForWorkerStartLocked();
  // Stop side of the step gate: reset in Playback mode, so the next Active waits for its new
  // worker; set otherwise, and always for a pin whose worker steps, so it is never left there.
  void SetStepGateForStopLocked();
  // Raises m_bExit and waits for the worker to end; FALSE when there was none.
  BOOL EndWorkerLocked();

  // Whether this pin's worker waits at the step gate; by default the pins built for Export.
  virtual BOOL StepsAtGate() const;
  // m_nTimeLimitMs > 0 and the position has reached it.
  BOOL TimeLimitReached() const;

  // Seek bookkeeping. A pin's SetStartPosition stores its own positions first, then calls
  // StartSegmentAt, which stores the shared ones, sets the discontinuity mark and counts the
  // seek. A worker reads the count with the positions it fetches at; an object fetched under an
  // older count is late (the seek came while it was on its way): it may still go out, but it
  // takes neither the discontinuity mark nor the filter's position, which belong to the new
  // segment, and it does not advance the pin's position.
  void StartSegmentAt(REFERENCE_TIME rtStart);
  LONG SeekCount() const { return m_nSeekCount.load(); }
  // Where the next fetch starts: the seek count, the position and the segment start, read
  // together, so that no seek falls between them.
  void ReadFetchPosition(LONG* pnSeek, int* pnMs, REFERENCE_TIME* prtSegment) const;
  // After a delivery of an object fetched under nFetchSeek at nFromMs: the position moves on by
  // nByMs, unless a seek has come since (even one to the same place, whose position stays).
  void AdvancePositionFrom(LONG nFetchSeek, int nFromMs, int nByMs);
  // The mark for a delivery attempt of an object fetched under nFetchSeek; an attempt that is
  // not late takes it (it is cleared whether or not a sample goes out).
  BOOL TakeDiscontinuity(LONG nFetchSeek);
  // Whether a sample of an object fetched under nFetchSeek may move the filter's position.
  BOOL MayMovePosition(LONG nFetchSeek) const;
  // SetStartPosition's bounded wait: while the filter is paused, up to 100 ms for the worker to
  // finish the iteration it is in.
  void WaitForIterationWhilePaused();

  // For the stepping workers: make the running thread reachable through m_hWorker (a handle of
  // the worker's own, recorded once per run), and withdraw and close it before the thread ends.
  void RecordWorkerThread();
  void WithdrawWorkerThread();
  // The two private graph events, parameters 0 and 0; not sent outside a graph.
  void NotifyFetchFailed();
  void NotifyDeliverFailed();

  CVantrelSplitter* const m_pSplitter;
  ITimelineSource* const m_pSource;   // no reference held; NULL for track-mode pins
  CAMEvent m_hRunEvent;
  CAMEvent m_hDoneEvent;
  CAMEvent m_hFetchEvent;
  const int m_nStream;
  // The position and segment start: the worker advances them, SetStartPosition writes them while
  // the seek holds the worker at its run gate (or delivering into a flushing downstream).
  std::atomic<int> m_nElapsedMs;
  std::atomic<REFERENCE_TIME> m_rtStart;
  // Set by SetStartPosition; a delivery attempt takes it (TakeDiscontinuity), so a seek that
  // comes while a sample is on its way still marks the first sample of the new segment.
  std::atomic<BOOL> m_bDiscontinuity;
  std::atomic<BOOL> m_bExit;                    // stored before the gate the worker waits on opens
  const int m_nMode;
  std::atomic<BOOL> m_bFlushing;                // DeliverBeginFlush to DeliverNewSegment
  std::atomic<LONG> m_nSeekCount;               // StartSegmentAt; stored after the positions
  // Leaf lock: a seek's positions and count against the worker's read of them before a fetch
  // and its advance after a delivery. Never held while waiting or calling out of the pin.
  mutable CCritSec m_PositionLock;
  CAMEvent m_hStepEvent;
  // Settings: the roster writes them before the worker starts, the host's setters into live pins.
  std::atomic<BOOL> m_bBackground;
  std::atomic<int> m_nPriority;
  std::atomic<int> m_nTimeLimitMs;
  std::atomic<BOOL> m_bExportSource;

 private:
  // Leaf lock: guards m_hWorker between the worker that records and withdraws it and the host
  // thread that sets its priority. Never held while waiting or calling out of the pin.
  CCritSec m_WorkerLock;
  HANDLE m_hWorker;                             // under m_WorkerLock; owned (closed on withdraw)
};
