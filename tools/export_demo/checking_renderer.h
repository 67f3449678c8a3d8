// CCheckingRenderer: the demo's audio renderer. It accepts PCM, checks that every sample's bytes
// are the reference host's tone for the sample's time and that sample times abut, and reports
// EC_COMPLETE at end-of-stream as a renderer does. It renders nothing, so an export runs as fast
// as the filter can deliver.
#pragma once

#include "tools/sinks/renderer_sink.h"
#include "tools/reference_host/reference_timeline.h"

struct CheckedStream {
  LONG nSamples = 0;
  LONGLONG cbBytes = 0;
  LONG nBadBytes = 0;      // samples whose bytes differ from the tone
  LONG nGaps = 0;          // samples whose start is not the previous stop
  REFERENCE_TIME rtEnd = 0;
  BOOL bEndOfStream = FALSE;
};

class CCheckingRenderer : public CRendererSink {
 public:
  // The renderer checks against stream nStream of pTimeline, which must outlive it.
  static HRESULT Create(const CReferenceTimeline* pTimeline, int nStream, CCheckingRenderer** ppRenderer);

  // What arrived so far; any thread.
  CheckedStream Results();

 private:
  friend class CRendererSink;  // CreateSink

  CCheckingRenderer(const CReferenceTimeline* pTimeline, int nStream, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* pmt) override;
  HRESULT RenderSample(IMediaSample* pSample) override;
  void EndOfStreamReached() override;

  CCritSec m_ResultsLock;    // leaf: the streaming thread's results against the reader
  const CReferenceTimeline* const m_pTimeline;
  const int m_nStream;
  CheckedStream m_results;   // under m_ResultsLock
  BOOL m_bHaveTime;          // under m_ResultsLock
};
