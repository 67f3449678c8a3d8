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

#include "tools/sinks/renderer_sink.h"

struct SinkTally {
  LONG nSamples;
  LONGLONG cbBytes;
  LONG nGaps;            // samples whose start is not the previous sample's stop
  LONG nEndOfStreams;
  REFERENCE_TIME rtEnd;  // stop time of the last sample
};

class CCountingSink : public CRendererSink {
 public:
  // A new sink with one reference for the caller.
  static HRESULT Create(CCountingSink** ppSink);

  SinkTally Tally() const;
  // While the graph is stopped: the next sample starts a new count (and a new time line).
  void ResetTally();

 private:
  friend class CRendererSink;  // CreateSink

  explicit CCountingSink(HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* pmt) override;
  // Worker thread.
  HRESULT RenderSample(IMediaSample* pSample) override;
  void EndOfStreamReached() override;

  std::atomic<LONG> m_nSamples;
  std::atomic<LONGLONG> m_cbBytes;
  std::atomic<LONG> m_nGaps;
  std::atomic<LONG> m_nEndOfStreams;
  std::atomic<REFERENCE_TIME> m_rtEnd;
  std::atomic<BOOL> m_bHaveTime;   // m_rtEnd holds a stop time to compare the next start with
};
