// CCheckingRenderer: the demo's audio renderer. It accepts PCM, checks that every sample's bytes
// are the reference host's tone for the sample's time and that sample times abut, and reports
// EC_COMPLETE at end-of-stream as a renderer does. It renders nothing, so an export runs as fast
// as the filter can deliver.
#pragma once

#include "baseclasses/streams.h"
#include "tools/reference_host/reference_timeline.h"

struct CheckedStream {
  LONG nSamples = 0;
  LONGLONG cbBytes = 0;
  LONG nBadBytes = 0;      // samples whose bytes differ from the tone
  LONG nGaps = 0;          // samples whose start is not the previous stop
  REFERENCE_TIME rtEnd = 0;
  BOOL bEndOfStream = FALSE;
};

// IAMFilterMiscFlags tells the graph manager this filter is a renderer, so the graph waits for
// its EC_COMPLETE before it reports completion.
class CCheckingRenderer : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  // The renderer checks against stream nStream of pTimeline, which must outlive it.
  static HRESULT Create(const CReferenceTimeline* pTimeline, int nStream,
                        CCheckingRenderer** ppRenderer);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  // What arrived so far; any thread.
  CheckedStream Results();

 private:
  class CInputPin;
  friend class CInputPin;

  CCheckingRenderer(const CReferenceTimeline* pTimeline, int nStream, HRESULT* phr);
  ~CCheckingRenderer() override;

  HRESULT CheckSample(IMediaSample* pSample);
  HRESULT EndOfStreamReached();

  CCritSec m_Lock;           // filter and pin lock
  CCritSec m_ResultsLock;    // leaf: the streaming thread's results against the reader
  const CReferenceTimeline* const m_pTimeline;
  const int m_nStream;
  CInputPin* m_pPin;
  CheckedStream m_results;   // under m_ResultsLock
  BOOL m_bHaveTime;          // under m_ResultsLock
};
