// CVantrelSplitter: the source filter a host puts at the head of its graph. It binds the host's
// timeline source through IQuenVantrel, builds one output pin per selected stream (or two per
// track item) and answers IMediaSeeking for the whole filter.
//
// Threads and locks. m_Lock is the filter lock and every pin's lock; it is re-entrant. State
// changes, seeks, roster building and connection operations run under it. The pins' Active and
// Inactive wait for their workers while holding it, so no worker ever takes it: what a worker
// reads or writes here (the build mode, the video flag, the segment start, the current position)
// is atomic. The IQuenVantrel setters take no lock; the host does not call SetWorkerPriority,
// SetBackgroundMode or SetExportSourceMode while another thread runs SetSource.
#pragma once

#include <atomic>

#include "baseclasses/streams.h"
#include "quenVantrel.h"

class CTessorOutputPin;

class CVantrelSplitter : public CBaseFilter, public IMediaSeeking, public IQuenVantrel {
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

  // What the pins read and write, from any thread (the worker's included): lock-free.
  int BuildMode() const { return m_nBuildMode.load(std::memory_order_acquire); }
  BOOL HasVideo() const { return m_bHasVideo.load(std::memory_order_acquire); }
  REFERENCE_TIME SegmentStart() const { return m_rtStart.load(std::memory_order_acquire); }
  REFERENCE_TIME CurrentPosition() const { return m_rtCurrent.load(std::memory_order_acquire); }
  // A pin that is not flushing moves the position after each delivered sample.
  void SetCurrentPosition(REFERENCE_TIME rt) { m_rtCurrent.store(rt, std::memory_order_release); }
  // Read by the export pin's media type offer, on the application thread.
  BOOL LegacyFormat() const { return m_bLegacyFormat; }

  CCritSec* FilterLock() { return &m_Lock; }

 private:
  CVantrelSplitter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);

  // Roster, under m_Lock.
  HRESULT BuildRoster();
  void ClearRoster();
  HRESULT BroadcastBeginFlush();
  HRESULT BroadcastEndFlush();
  HRESULT BroadcastNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
  HRESULT BroadcastStartPosition(REFERENCE_TIME rtStart);

  // Declared first: the base filter keeps a pointer to it from its constructor on.
  CCritSec m_Lock;

  ITimelineSource* m_pSource;        // bound source; no reference held; under m_Lock
  int m_nPins;                       // under m_Lock
  CTessorOutputPin** m_ppPins;       // under m_Lock; changed only while stopped
  const double m_dRate;
  const DWORD m_dwSeekingCaps;
  REFERENCE_TIME m_rtDuration;       // set by BuildRoster under m_Lock
  std::atomic<REFERENCE_TIME> m_rtCurrent;  // workers store after each delivered sample
  std::atomic<REFERENCE_TIME> m_rtStart;    // last seek; read by workers
  BOOL m_bSizeOverride;
  int m_nOutputWidth, m_nOutputHeight;
  int m_nSourceWidth, m_nSourceHeight;
  int m_nDisplayWidth, m_nDisplayHeight;
  std::atomic<BOOL> m_bHasVideo;     // read by the audio workers
  BOOL m_bExportSource;
  int m_nTimeLimitMs;
  BOOL m_bForceSeek;
  std::atomic<int> m_nBuildMode;     // read live by the pins' Inactive
  int m_nPriority;
  BOOL m_bBackground;
  std::atomic<BOOL> m_bTwoPass;      // GetProgress may run beside SetTwoPass
  std::atomic<int> m_nPass;
  BOOL m_bLegacyFormat;
};
