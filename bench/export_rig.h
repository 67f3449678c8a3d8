// CExportRig: the graph a host builds to export a timeline, for the end-to-end benchmarks. A
// host's timeline (the reference host's tone streams, or the benchmarks' prepared video frames)
// is bound to the filter in a chosen build mode; each pin feeds a counting sink inside the
// platform's filter graph, which runs without a clock, so an export goes as fast as the host and
// the filter deliver.
//
// One benchmark thread drives it: Build once, then per export Rewind (stopped), RunToCompletion,
// Stop and Verify; or Run, and seeks while it runs.
#pragma once

#include <string>
#include <vector>

#include "baseclasses/streams.h"
#include "bench/counting_sink.h"
#include "quenVantrel.h"

// When an export began (BenchSeconds) and how long its parts took, in seconds.
struct ExportTimes {
  double dRunAt;          // Run called
  double dRunSeconds;     // from Run to the graph's EC_COMPLETE
  double dStopSeconds;    // the Stop after it
};

class CExportRig {
 public:
  CExportRig() = default;
  ~CExportRig();   // stops the graph and lets go of every filter
  CExportRig(const CExportRig&) = delete;
  CExportRig& operator=(const CExportRig&) = delete;

  // COM must be entered on the calling thread. pSource must outlive the rig. Every pin gets a
  // sink: for PCM audio when pVideoSubtype is NULL, else for video of that subtype, which the
  // video pins then connect with. nPins: how many pins the source must give. A failure names
  // its step in *pWhat.
  HRESULT Build(ITimelineSource* pSource, int nBuildMode, const GUID* pVideoSubtype, int nPins,
                std::string* pWhat);
  // The same graph with the filter's one video pin connected, in the type it offers of
  // videoSubtype, to a renderer of the platform's (CoCreateInstance of clsidRenderer) in place
  // of a counting sink: the samples go through the platform's renderer and its allocator, and
  // only the graph's events tell how the export went (RunToCompletion).
  HRESULT BuildIntoRenderer(ITimelineSource* pSource, int nBuildMode, REFGUID videoSubtype,
                            REFCLSID clsidRenderer, std::string* pWhat);
  // While stopped: the filter back to time 0 and every sink's tally cleared.
  HRESULT Rewind();
  // The filter to rtPosition, at once (it seeks even to where it is).
  HRESULT Seek(REFERENCE_TIME rtPosition);
  HRESULT Run() { return m_pControl->Run(); }
  // Run, then wait for the graph's EC_COMPLETE. E_ABORT after dwTimeoutMs; E_FAIL when the
  // filter reports a failed fetch or delivery (it would retry, so the export would not end
  // cleanly), or the code of an abort event.
  HRESULT RunToCompletion(DWORD dwTimeoutMs);
  HRESULT Stop();
  // One whole export while stopped: Rewind, RunToCompletion (bounded by dwTimeoutMs), Stop and
  // Verify, timed. A failure names what went wrong in *pWhat.
  HRESULT ExportOnce(LONGLONG cbPerStream, REFERENCE_TIME rtEnd, DWORD dwTimeoutMs,
                     ExportTimes* pTimes, std::string* pWhat);
  // Empty when every stream arrived whole: one end-of-stream, abutting times up to rtEnd, and
  // cbPerStream bytes. Otherwise what was wrong with the first stream that was.
  std::string Verify(LONGLONG cbPerStream, REFERENCE_TIME rtEnd) const;
  // Empty while every sink saw a well-formed stream (CStreamProtocolChecker); otherwise the
  // first breach of the first sink that saw one. Verify includes it.
  std::string ProtocolBreach() const;

  CCountingSink* Sink(size_t i) const { return m_sinks[i]; }
  IBaseFilter* Filter() const { return m_pFilter.Get(); }

 private:
  // The filter bound to the source and alone in a new graph.
  HRESULT BuildFilterGraph(ITimelineSource* pSource, int nBuildMode, std::string* pWhat);
  HRESULT ConnectSinks(const GUID* pVideoSubtype, int nPins, std::string* pWhat);
  HRESULT ConnectRenderer(REFGUID videoSubtype, REFCLSID clsidRenderer, std::string* pWhat);
  // No clock: nothing downstream paces the export.
  HRESULT RemoveClock(std::string* pWhat);
  void TearDown();

  CComRef<IBaseFilter> m_pFilter;
  CComRef<IMediaSeeking> m_pSeeking;
  CComRef<IGraphBuilder> m_pGraph;
  CComRef<IMediaControl> m_pControl;
  CComRef<IMediaEvent> m_pEvent;
  std::vector<CComRef<CCountingSink>> m_sinks;   // one per stream, in pin order
  CComRef<IBaseFilter> m_pRenderer;              // the platform's, in place of the sinks
};
