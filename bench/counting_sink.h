// CCountingSink: the benchmarks' renderer. One input pin that takes PCM audio, counts what
// arrives (samples, bytes, times that do not abut, end-of-stream) and sends EC_COMPLETE at
// end-of-stream as a renderer does. It looks at no byte of the payload and never waits, so an
// export through it runs as fast as the filter and its host can deliver.
//
// Threads: the upstream worker calls Receive and EndOfStream; the benchmark's thread reads the
// tally after EC_COMPLETE and resets it while the graph is stopped. The tally is atomic because
// the reader is another thread; the worker is its only writer while the graph runs.
#pragma once

#include <atomic>

#include "baseclasses/streams.h"

struct SinkTally {
  LONG nSamples;
  LONGLONG cbBytes;
  LONG nGaps;            // samples whose start is not the previous sample's stop
  LONG nEndOfStreams;
  REFERENCE_TIME rtEnd;  // stop time of the last sample
};

// IAMFilterMiscFlags tells the graph manager this filter is a renderer, so the graph reports
// EC_COMPLETE once every such filter has reported its own.
class CCountingSink : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  // A new sink with one reference for the caller.
  static HRESULT Create(CCountingSink** ppSink);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* InputPin();

  SinkTally Tally() const;
  // While the graph is stopped: the next sample starts a new count (and a new time line).
  void ResetTally();

 private:
  class CInputPin;
  friend class CInputPin;

  explicit CCountingSink(HRESULT* phr);
  ~CCountingSink() override;

  // Worker thread.
  void CountSample(IMediaSample* pSample);
  void CountEndOfStream();

  CCritSec m_Lock;   // filter and pin lock
  CInputPin* m_pPin;
  std::atomic<LONG> m_nSamples;
  std::atomic<LONGLONG> m_cbBytes;
  std::atomic<LONG> m_nGaps;
  std::atomic<LONG> m_nEndOfStreams;
  std::atomic<REFERENCE_TIME> m_rtEnd;
  std::atomic<BOOL> m_bHaveTime;   // m_rtEnd holds a stop time to compare the next start with
};
