// CVantrelSplitter: the source filter a host puts at the head of its graph. It binds the host's
// timeline source through IQuenVantrel, builds one output pin per selected stream (or two per
// track item) and answers IMediaSeeking for the whole filter.
//
// Threads and locks. m_Lock is the filter lock and every pin's lock; it is re-entrant. State
// changes, seeks, roster building and connection operations run under it. The pins' Active and
// Inactive wait for their workers while holding it, so no worker ever takes it: what a worker
// reads or writes of the filter lives in the clock the filter lends the pins (m_Clock: the build
// mode, the video flag, the segment start, the current position), which is atomic.
// The IQuenVantrel setters do not take m_Lock (a host may call them while a state change waits
// for a worker, even from inside a host callback on that worker): every setting they write is
// atomic, and the three that reach into existing pins (SetWorkerPriority, SetBackgroundMode,
// SetExportSourceMode) walk the roster under m_RosterLock, a leaf lock that guards the roster
// array against its rebuild and is never held while waiting or calling out of the pins.
//
// Lock order: m_Lock, then m_RosterLock, then whatever the pins and the kit take (the pins' leaf
// locks, the clock's, the allocators'). Nothing here is taken while a pin's leaf lock is held.
#pragma once

#include <atomic>

#include "baseclasses/streams.h"
#include "pins/pin_factory.h"
#include "pins/stream_clock.h"
#include "pins/trace_hub.h"
#include "quenVantrel.h"

class CTessorOutputPin;

class CVantrelSplitter : public CBaseFilter,
                         public IMediaSeeking,
                         public IQuenVantrel,
                         public IQuenVantrelDiagnostics {
 public:
  // Stores S_OK, or E_OUTOFMEMORY when the object cannot be allocated; returns the filter with
  // no reference taken, or NULL.
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  ~CVantrelSplitter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseFilter
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  LPAMOVIESETUP_FILTER GetSetupData() override;   // none: the module's exports register
  virtual HRESULT GetDisplaySize(int* pWidth, int* pHeight);

  // IBaseFilter: Export mode holds and releases the stepped workers while running; Track mode
  // and unknown modes never run.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                            DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  // IQuenVantrel, in slot order
  STDMETHODIMP SetBuildMode(int nMode) override;
  STDMETHODIMP SetSource(ITimelineSource* pSource) override;
  STDMETHODIMP SetOutputSize(int nWidth, int nHeight) override;
  STDMETHODIMP SetDisplaySize(int nWidth, int nHeight) override;
  STDMETHODIMP GetProgress(int* pnPercent) override;
  STDMETHODIMP SetWorkerPriority(int nPriority) override;
  STDMETHODIMP SetBackgroundMode(int bBackground) override;
  STDMETHODIMP SetExportSourceMode(int bExportSource) override;
  STDMETHODIMP GetElapsedTime(int* pnMs) override;
  STDMETHODIMP SetTimeLimit(int nMs) override;
  STDMETHODIMP SetForceSeek(int bForceSeek) override;
  STDMETHODIMP SetTwoPass(int bTwoPass, int nPass) override;
  STDMETHODIMP SetLegacyFormat(int bLegacy) override;

  // IQuenVantrelDiagnostics (splitter_diagnostics.cpp): no m_Lock, the roster under its leaf
  // lock, the trace through the hub.
  STDMETHODIMP GetDiagnosticPinCount(int* pnPins) override;
  STDMETHODIMP GetPinCounters(int nPin, VtPinCounters* pCounters) override;
  STDMETHODIMP ResetCounters() override;
  STDMETHODIMP SetTraceSink(IQuenVantrelTraceSink* pSink, int nLevel,
                            DWORD dwCategories) override;
  STDMETHODIMP GetTraceDropped(LONGLONG* pllDropped) override;

  // What the filter shares with its pins (the mode, the video flag, the positions, the legacy
  // format flag), from any thread: lock-free.
  CStreamClock& Clock() { return m_Clock; }

  CCritSec* FilterLock() { return &m_Lock; }

 private:
  CVantrelSplitter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);

  // What a stream roster builds for each kind of stream and which settings it copies.
  struct StreamRoster;
  static const StreamRoster* ChooseStreamRoster(int nMode, BOOL bTwoPass);

  // Roster, under m_Lock. BuildRosterLocked (the roster must be empty): S_OK, VT_E_NOT_READY,
  // E_FAIL (Track mode without a track collection) or E_OUTOFMEMORY (no room for the roster;
  // the roster is then left empty).
  HRESULT BuildRosterLocked();
  HRESULT BuildStreamRosterLocked(ITimelineSource* pSource, const StreamRoster& roster);
  HRESULT BuildTrackRosterLocked(ITimelineSource* pSource);
  CTessorOutputPin* NewStreamPinLocked(ITimelineSource* pSource, const StreamRoster& roster,
                                       StreamInfo* pInfo, int nStream, HRESULT* phr);
  // The record every new pin starts from: filter, lock, clock, source and mode.
  PinArgs NewPinArgsLocked(ITimelineSource* pSource) const;
  // Takes the pin into the roster when it was built whole, with an id of its own when an earlier
  // pin has its name ("Audio", "Audio 2", ...): S_OK. Otherwise deletes it: S_FALSE when it was
  // not built whole, E_OUTOFMEMORY when the roster has no room for it.
  HRESULT AppendPinLocked(CTessorOutputPin* pPin, HRESULT hrConstruct);
  // Room for one more pin, the array grown when it is full; FALSE when that cannot be had.
  BOOL MakeRoomForPinLocked();
  void SetDurationLocked(ITimelineSource* pSource);
  // Disconnects every pin on both sides; the first refusal stops it and is returned, with every
  // pin kept (the pins before it stay disconnected on both sides). Deletes the pins only when
  // all are free, or when bForce (the filter's destruction, when no peer can hold a pin).
  HRESULT ClearRosterLocked(BOOL bForce);

  // The one walk over the roster: fn(CTessorOutputPin*) for every pin, in roster order.
  // ForEachPin holds m_RosterLock, for callers without m_Lock; fn then must not wait or call
  // out of the pin. ForEachPinLocked is for callers holding m_Lock, under which the roster
  // cannot change.
  template <class Fn>
  void ForEachPin(Fn fn) {
    CAutoLock lock(&m_RosterLock);
    ForEachPinLocked(fn);
  }
  template <class Fn>
  void ForEachPinLocked(Fn fn) {
    for (int i = 0; i < m_nPins; ++i) {
      if (m_ppPins[i] != NULL) fn(m_ppPins[i]);
    }
  }

  // The records of a state change: as it begins (from m_State to asked), and a warning with the
  // result when it failed (TraceStateFailure returns hr).
  void TraceStateChangeLocked(FILTER_STATE asked);
  HRESULT TraceStateFailure(FILTER_STATE asked, HRESULT hr);

  // The seek broadcast, under m_Lock, in roster order. The pins' answers are not examined.
  HRESULT BroadcastBeginFlush();
  HRESULT BroadcastEndFlush();
  HRESULT BroadcastNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
  HRESULT BroadcastStartPosition(REFERENCE_TIME rtStart);

  // The host's timeline length in 100 ns (0 without a source or when the host fails).
  REFERENCE_TIME HostDuration(ITimelineSource* pSource) const;

  // The filter lock. The base filter is built before any member, so it is handed the address of a
  // lock not yet constructed; it only keeps the pointer and uses the lock once construction is
  // done (the kit's base filter takes no lock in its constructor).
  CCritSec m_Lock;
  // Leaf lock of the roster array: written under m_Lock and m_RosterLock, read under either.
  CCritSec m_RosterLock;
  // The positions and what the pins read of the filter; lent to every pin.
  CStreamClock m_Clock;
  // The trace the filter and its pins make records through; lent to every pin.
  CTraceHub m_Trace;

  // Bound source; no reference held. Written by SetSource under m_Lock; the seeking methods
  // that take no lock test it.
  std::atomic<ITimelineSource*> m_pSource;
  int m_nPins;                       // see m_RosterLock; changed only while stopped
  CTessorOutputPin** m_ppPins;       // see m_RosterLock; changed only while stopped
  // Entries m_ppPins has room for; under m_Lock, which every writer of the array holds.
  int m_nPinRoom;
  const double m_dRate;
  const DWORD m_dwSeekingCaps;
  // Settings: stored by the lock-free setters, read by BuildRoster under m_Lock. Each is a
  // value of its own; the size override is stored after the size it switches on.
  std::atomic<BOOL> m_bSizeOverride;
  std::atomic<int> m_nOutputWidth, m_nOutputHeight;
  int m_nSourceWidth, m_nSourceHeight;       // under m_Lock
  std::atomic<int> m_nDisplayWidth, m_nDisplayHeight;
  std::atomic<BOOL> m_bExportSource;
  std::atomic<int> m_nTimeLimitMs;
  std::atomic<BOOL> m_bForceSeek;
  std::atomic<int> m_nPriority;
  std::atomic<BOOL> m_bBackground;
  std::atomic<BOOL> m_bTwoPass;      // GetProgress may run beside SetTwoPass
  std::atomic<int> m_nPass;
};
