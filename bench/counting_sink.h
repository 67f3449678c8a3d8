// CCountingSink: the benchmarks' renderer. One input pin that takes PCM audio, or video of one
// chosen subtype, counts what arrives (samples, bytes, times that do not abut, end-of-stream),
// notes when the first and the last sample arrived, and sends EC_COMPLETE at end-of-stream as a
// renderer does. It looks at no byte of the payload and never waits, so an export through it
// runs as fast as the filter and its host can deliver.
//
// Threads: the upstream worker calls Receive and EndOfStream; the benchmark's thread reads the
// tally after EC_COMPLETE and resets it while the graph is stopped, or arms the sink and waits
// for the first sample of a new segment while it runs. The tally is atomic because the reader is
// another thread; the worker is its only writer while the graph runs.
#pragma once

#include <atomic>

#include "tools/sinks/renderer_sink.h"

struct SinkTally {
  LONG nSamples;
  LONGLONG cbBytes;
  LONG nGaps;            // samples whose start is not the previous sample's stop
  LONG nEndOfStreams;
  REFERENCE_TIME rtEnd;  // stop time of the last sample
  double dFirstSeconds;  // steady-clock arrival of the first and the last sample (BenchSeconds)
  double dLastSeconds;
};

// The steady clock the sink stamps arrivals with, in seconds.
double BenchSeconds();

class CCountingSink : public CRendererSink {
 public:
  // A new sink with one reference for the caller: for PCM audio when pVideoSubtype is NULL,
  // else for video of that subtype (any of the video formats).
  static HRESULT Create(CCountingSink** ppSink, const GUID* pVideoSubtype = NULL);

  SinkTally Tally() const;
  // While the graph is stopped: the next sample starts a new count (and a new time line).
  void ResetTally();
  // While the graph runs: the next sample that starts at 0 (sample times count from the start
  // of their segment) is noted and sets the event that WaitForSegmentStart waits on.
  void ArmForSegmentStart();
  // The arrival (BenchSeconds) of the sample armed for, or a negative value when none came
  // within dwTimeoutMs.
  double WaitForSegmentStart(DWORD dwTimeoutMs);

 private:
  friend class CRendererSink;  // CreateSink

  CCountingSink(const GUID* pVideoSubtype, HRESULT* phr);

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
  std::atomic<double> m_dFirstSeconds;
  std::atomic<double> m_dLastSeconds;
  // Set by ArmForSegmentStart, cleared by the worker with the sample it notes; the store of
  // m_dSegmentStartSeconds comes before the event's Set, which orders it for the waiter.
  std::atomic<BOOL> m_bArmed;
  std::atomic<double> m_dSegmentStartSeconds;
  CAMEvent m_evSegmentStart;   // manual reset: reset when armed

  const bool m_bVideo;
  const GUID m_videoSubtype;    // when m_bVideo
};
