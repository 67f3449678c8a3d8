// CTessorOutputPin: the common base of every output pin of CVantrelSplitter. An output pin of the
// kit joined with a worker thread that fetches from the host and delivers downstream.
//
// Threads. The application thread runs Active, Inactive, the seek broadcast and PauseStepping,
// always holding the pin lock (the filter's m_Lock). The worker never takes that lock: Active and
// Inactive wait for the worker while holding it. The renderer's thread calls Notify.
//
// Hand-over between the two is six manual-reset events, an exit flag and a flushing flag:
//   m_evWorkerStarted  reset by Active before it starts a worker, set by the worker first thing;
//                      Active waits for it, always, so it returns only once its worker runs.
//   m_hStepEvent   set by Active before it starts the worker, by Inactive outside Playback mode
//                  (and always for a pin whose worker steps, so a stepping worker is never left
//                  at its gate), and by the filter's Run in Export mode; reset by Inactive in
//                  Playback mode and by PauseStepping. Stepping workers wait on it before every
//                  iteration.
//   m_hRunEvent    set by Active before it starts the worker, by Inactive (so a worker a flush
//                  left there can leave) and by DeliverNewSegment; reset by DeliverBeginFlush;
//                  every worker waits on it at the end of every iteration.
//   m_hDoneEvent   set by the worker at the end of every iteration; reset by DeliverBeginFlush;
//                  SetStartPosition waits on it (100 ms) while the filter is paused.
//   m_hFetchEvent  set by the worker after every fetch; reset by DeliverNewSegment just before
//                  its 1000 ms wait for the first fetch from the new position (no wait for a
//                  worker that cannot fetch before the seek returns: FetchMayFollowSeek).
//   m_evDeliveryIdle  reset by the worker from its last "still current" test of a sample or an
//                  end-of-stream until the downstream call returned; DeliverEndFlush waits for
//                  it (1000 ms at most), so nothing of the flushed segment reaches downstream
//                  after the flush ended.
// The worker itself never opens a gate: a Pause or a flush that closed one after Active returned
// stands. A value the other thread needs is stored (atomically) before the event that lets that
// thread go on is set; the worker tests m_bExit only after returning from a wait.
//
// Diagnostics. Each pin counts what its worker does in m_Counters (pins/pin_counters.h) and makes
// trace records through the hub the filter lends (pins/trace_hub.h); neither waits for anyone.
//
// The pins know the filter only as a kit filter (its state, its graph events) and through the
// clock it lends them (pins/stream_clock.h).
#pragma once

#include <atomic>

#include "baseclasses/streams.h"
#include "pins/pin_args.h"
#include "pins/pin_seeking.h"
#include "pins/pin_counters.h"
#include "pins/stream_clock.h"
#include "pins/worker_loop.h"
#include "quenVantrel.h"

// What a pin writes into a sample of its delivery sequence (CTessorOutputPin::DeliverSample).
class CSampleFill {
 public:
  // Writes the payload into pBuffer, which holds cbBuffer bytes (the sample's own size), and
  // stores its length in *pcbData; VFW_E_BUFFER_OVERFLOW when it does not fit, with nothing
  // written. pSample may be looked at (an attached media type), not delivered. Worker thread.
  virtual HRESULT Fill(IMediaSample* pSample, BYTE* pBuffer, long cbBuffer, long* pcbData) = 0;

 protected:
  ~CSampleFill() = default;
};

class CTessorOutputPin : public CAMThread, public CBaseOutputPin {
 public:
  // Contract for concrete pins:
  //   ThreadProc       the worker loop; runs on the worker thread, no lock. Returns
  //                    RunWorker(shape, steps), which keeps the protocol's order (worker_loop.h).
  //                    A pin that is destroyed must have been made Inactive first: the worker
  //                    runs the concrete pin's steps.
  //   CheckMediaType   no lock; DecideBufferSize, GetMediaType, SetMediaType under the pin lock.
  //   SetStartPosition application thread, inside the seek broadcast.
  // The pin takes the filter, lock, clock, stream, mode and settings from args. A failure to
  // create one of the events is reported through phr.
  CTessorOutputPin(const PinArgs& args, HRESULT* phr, LPCWSTR pName);
  ~CTessorOutputPin() override;

  // Moves the next fetch to rtStart (100 ns) and marks the next sample discontinuous. The base
  // answers VT_E_NOT_READY: a pin without a position (track mode) cannot be moved.
  virtual HRESULT SetStartPosition(REFERENCE_TIME rtStart);

  // IMediaSeeking and IMediaPosition, when the filter lent its seeking: a renderer's pass-through
  // reaches the filter's seeking through them.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  // For a downstream pin that offers no allocator: the kit's memory allocator, whose waits stay
  // in user space (the platform's waits on and releases a kernel semaphore for every sample).
  HRESULT InitAllocator(IMemAllocator** ppAlloc) override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
  // The kit's answer (the pin's CheckMediaType), counted and traced.
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  // The connection traced with its type and allocator; the kit's steps otherwise. Disconnecting
  // also forgets the allocator's grant.
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;

  // Diagnostics: the pin's counters (any thread, lock-free) and its index in the filter's pin
  // order, which its records carry (set by the roster before the pin is connected).
  void GetCounters(VtPinCounters* pCounters) const;
  void ResetCounters() { m_Counters.Reset(); }
  void SetDiagnosticIndex(int nPin) { m_nDiagnosticIndex.store(nPin, std::memory_order_relaxed); }

  // The filter's Pause from Running in Export mode: a stepping worker stops at its gate.
  HRESULT PauseStepping();
  // The filter's Run in Export mode: opens the step gate.
  void OpenStepGate();
  // Whether the step gate is open now: a stepping worker passes it.
  BOOL StepGateOpen() const;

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
  // The loop's 1 ms pause: an end-of-source poll, and the attempt after a failure that repeats.
  // It gives the host and downstream time to change; a harness that runs the worker on its own
  // thread, where nothing else runs meanwhile, has nothing to wait for.
  virtual void PollPause();

  // The pieces of Active and Inactive, for pins that override them. All under the pin lock.
  // Opens the gates, passes the run's segment downstream (the pin's segment start, the
  // duration, the rate), starts the worker and waits for its start signal; a failure when no
  // thread could be started (nothing then waits).
  HRESULT StartWorkerLocked();
  // Raises m_bExit, then opens the gates the worker may be held at (the step gate by the mode,
  // see the top of the file) and waits for the worker to end; FALSE when there was none.
  BOOL EndWorkerLocked();
  // What a pin does around each worker's life, under the pin lock: OnWorkerStartingLocked just
  // before the thread is created, OnWorkerEndedLocked once it has ended (or could not be
  // created), so the two always come in pairs. Neither runs when no worker is started.
  virtual void OnWorkerStartingLocked() {}
  virtual void OnWorkerEndedLocked() {}

  // DecideBufferSize's request: one buffer of cbBuffer bytes (alignment and prefix as the caller
  // filled them). The allocator's failure, E_FAIL when it granted less, else S_OK; the granted
  // size is then the connection's (GrantedBufferSize).
  HRESULT RequestOneBuffer(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp, LONG cbBuffer);
  // The buffer size the agreed allocator granted (cbBuffer of the properties it returned);
  // 0 while the pin is not connected. Any thread.
  LONG GrantedBufferSize() const { return m_cbGrantedBuffer.load(); }

  // Whether this pin's worker waits at the step gate; by default the pins built for Export.
  virtual BOOL StepsAtGate() const;
  // Whether the worker can fetch from a seek's new position while the seek holds the pin lock:
  // not a stepping worker behind its closed gate (Run opens it, under that lock), nor a worker
  // that never fetches. DeliverNewSegment waits for that fetch only when one can come.
  virtual BOOL FetchMayFollowSeek() const;
  // m_nTimeLimitMs > 0 and the position has reached it.
  BOOL TimeLimitReached() const;

  // Seek bookkeeping. A pin's SetStartPosition calls StartSegmentAt, which stores the shared
  // positions (and, through storeOwn, the pin's own) under m_PositionLock, sets the
  // discontinuity mark and counts the seek. A worker reads the count with the positions it
  // fetches at; an object fetched under an older count is late (the seek came while it was on
  // its way): it never goes out (DeliverSample drops it), takes neither the discontinuity mark
  // nor the filter's position, and does not advance the pin's position.
  void StartSegmentAt(REFERENCE_TIME rtStart);
  template <class StoreOwn>
  void StartSegmentAt(REFERENCE_TIME rtStart, StoreOwn storeOwn) {
    {
      CAutoLock lock(&m_PositionLock);
      storeOwn();
      StartSegmentAtLocked(rtStart);
    }
    Trace(VtTraceLevel::Info, VtTraceCategory::Seek, L"start position", S_OK, rtStart);
  }
  // The record of a new segment downstream.
  void TraceNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
  LONG SeekCount() const { return m_nSeekCount.load(); }
  // Where the next fetch starts: the seek count, the position and the segment start, read
  // together, so that no seek falls between them.
  void ReadFetchPosition(LONG* pnSeek, int* pnMs, REFERENCE_TIME* prtSegment) const;
  // After a delivery of an object fetched under nFetchSeek at nFromMs: the position moves on by
  // nByMs, unless a seek has come since (even one to the same place, whose position stays).
  void AdvancePositionFrom(LONG nFetchSeek, int nFromMs, int nByMs);
  // The mark for the sample of an object fetched under nFetchSeek that is about to be handed to
  // Deliver; a sample that is not late takes it, whatever downstream then answers.
  BOOL TakeDiscontinuity(LONG nFetchSeek);
  // Whether an object fetched under nFetchSeek belongs to the segment downstream is in: no seek
  // came since the fetch and no flush is in progress. Only such an object goes out.
  BOOL IsCurrentSegment(LONG nFetchSeek) const;
  // Calls deliver (a downstream call) only when an object fetched under nFetchSeek still belongs
  // to the current segment, and keeps the flush's end waiting until that call returned: the
  // test and the call are one step against a flush. S_FALSE when the object was dropped.
  template <class Deliver>
  HRESULT DeliverIfCurrent(LONG nFetchSeek, Deliver deliver) {
    CDeliveryBracket bracket(&m_evDeliveryIdle);
    if (!IsCurrentSegment(nFetchSeek)) return S_FALSE;
    return deliver();
  }

  // The one delivery sequence of every pin, on the worker thread: a buffer from the allocator,
  // filled by fill, stamped (rtStart, rtStop relative to the segment, a sync point, no media
  // times, no preroll, and just before Deliver the discontinuity mark), delivered; on S_OK the
  // clock's position follows.
  // An object fetched under nFetchSeek that is no longer of the current segment is dropped,
  // before the buffer is asked for and again just before Deliver: S_FALSE, nothing goes out.
  HRESULT DeliverSample(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, LONG nFetchSeek,
                        CSampleFill& fill);
  // Whether this pin's samples are audio, which carries the position only without video.
  virtual BOOL IsAudio() const { return FALSE; }
  // SetStartPosition's bounded wait: while the filter is paused, up to 100 ms for the worker to
  // finish the iteration it is in.
  void WaitForIterationWhilePaused();

  // For the stepping workers: make the running thread reachable through m_hWorker (a handle of
  // the worker's own, recorded once per run), and withdraw and close it before the thread ends.
  void RecordWorkerThread();
  void WithdrawWorkerThread();
  // Whether a delivery that failed with hr was refused because the pin is being stopped, which
  // is no failure: its exit flag is raised, or downstream has stopped or is stopping (a graph
  // stops downstream first, so the sample in flight meets a downstream that refuses it before
  // this pin's own Inactive comes). Downstream shows it by its filter's state, or by the
  // allocator it decommitted (nothing else decommits an active pin's allocator). Worker thread,
  // no lock held.
  BOOL RefusedByStop(HRESULT hr);
  // The two private graph events, parameters 0 and 0; not sent outside a graph.
  void NotifyFetchFailed();
  void NotifyDeliverFailed();
  // A worker that met an exception tells the graph (EC_ERRORABORT with the result) rather than
  // ending in silence.
  void NotifyWorkerAborted(HRESULT hr);

  // A record of this pin, when a sink wants it (see CTraceHub::Trace).
  void Trace(int nLevel, int nCategory, const WCHAR* pszText, HRESULT hr = S_OK,
             LONGLONG llArg0 = 0, LONGLONG llArg1 = 0, LONGLONG llArg2 = 0, LONGLONG llArg3 = 0,
             const GUID* pGuid = NULL) {
    if (m_pTrace == NULL) return;
    m_pTrace->Trace(nLevel, nCategory, m_nDiagnosticIndex.load(std::memory_order_relaxed),
                    pszText, hr, llArg0, llArg1, llArg2, llArg3, pGuid);
  }
  BOOL TraceEnabled(int nLevel, int nCategory) const {
    return m_pTrace != NULL && m_pTrace->Enabled(nLevel, nCategory);
  }
  // A proposal's verdict counted and traced (pszReason: why a refusal); returns hr.
  HRESULT CountProposal(const AM_MEDIA_TYPE* pmt, HRESULT hr, const WCHAR* pszReason);

  CStreamClock* const m_pClock;       // lent by the filter
  CTraceHub* const m_pTrace;          // lent by the filter; NULL: no trace
  CPinCounters m_Counters;            // written by the worker (proposals: any thread)
  ITimelineSource* const m_pSource;   // no reference held; NULL for track-mode pins
  // The m_h... members are event objects (CAMEvent), not handles; the names are the protocol's.
  CAMEvent m_hRunEvent;
  CAMEvent m_hDoneEvent;
  CAMEvent m_hFetchEvent;
  const int m_nStream;
  // The position and segment start: the worker advances them, SetStartPosition writes them while
  // the seek holds the worker at its run gate (or delivering into a flushing downstream).
  std::atomic<int> m_nElapsedMs;
  std::atomic<REFERENCE_TIME> m_rtStart;
  // Set by SetStartPosition; the sample handed to Deliver takes it (TakeDiscontinuity), so a
  // seek that comes while a sample is on its way, or an attempt that fails before Deliver, still
  // leaves it for the first sample of the new segment that goes out.
  std::atomic<BOOL> m_bDiscontinuity;
  std::atomic<BOOL> m_bExit;                    // stored before the gate the worker waits on opens
  const int m_nMode;
  std::atomic<BOOL> m_bFlushing;                // DeliverBeginFlush to DeliverNewSegment
  // This pin's moves of the filter's position (DeliverSample), which DeliverBeginFlush waits for.
  CPositionWriter m_PositionWriter;
  std::atomic<LONG> m_nSeekCount;               // StartSegmentAt; stored after the positions
  // Leaf lock: a seek's positions and count against the worker's read of them before a fetch
  // and its advance after a delivery. Never held while waiting or calling out of the pin.
  mutable CCritSec m_PositionLock;
  void StartSegmentAtLocked(REFERENCE_TIME rtStart);
  CAMEvent m_hStepEvent;
  CAMEvent m_evWorkerStarted;
  CAMEvent m_evDeliveryIdle;  // see the top of the file; set while no downstream call is made
  // Settings: the roster writes them before the worker starts, the host's setters into live pins.
  std::atomic<BOOL> m_bBackground;
  std::atomic<int> m_nPriority;
  std::atomic<int> m_nTimeLimitMs;
  std::atomic<BOOL> m_bExportSource;

 private:
  // Written while the pin connects or disconnects (stopped); read by the worker and by whoever
  // proposes a type.
  std::atomic<LONG> m_cbGrantedBuffer;

  // Resets the idle event for its lifetime. The reset comes before the worker's test of the
  // flushing flag and DeliverBeginFlush raises the flag before DeliverEndFlush waits, so either
  // the worker sees the flag or the flush's end sees the reset and waits.
  class CDeliveryBracket {
   public:
    explicit CDeliveryBracket(CAMEvent* pIdle) : m_pIdle(pIdle) { m_pIdle->Reset(); }
    ~CDeliveryBracket() { m_pIdle->Set(); }
    CDeliveryBracket(const CDeliveryBracket&) = delete;
    CDeliveryBracket& operator=(const CDeliveryBracket&) = delete;

   private:
    CAMEvent* const m_pIdle;
  };

  // RunWorker's loop, from the steps' start to their end; may throw (RunWorker walls it).
  void RunWorkerLoop(const WorkerShape& shape, CWorkerSteps& steps);
  // The steps' fetch, timed and counted.
  HRESULT TimedFetch(CWorkerSteps& steps);

  // The pin's place in the filter's pin order, for its records; -1 until the roster sets it.
  std::atomic<int> m_nDiagnosticIndex;

  // The seeking the filter lends, as this pin's; NULL when none was lent.
  CLentSeeking* const m_pLentSeeking;
  CPinSeeking m_Seeking;
  // Leaf lock: guards m_hWorker between the worker that records and withdraws it and the host
  // thread that sets its priority. Never held while waiting or calling out of the pin.
  CCritSec m_WorkerLock;
  HANDLE m_hWorker;                             // under m_WorkerLock; owned (closed on withdraw)
};
