// CExportRig: the graph a host builds to export a timeline's audio, for the end-to-end
// benchmarks. A tone timeline of 48 kHz stereo streams (the reference host's, or the same
// rendered up front) is bound to the filter in a chosen build mode; each "Audio" pin feeds a
// counting sink inside the stand-in's filter graph, which runs without a clock, so an export goes
// as fast as the host and the filter deliver.
//
// One benchmark thread drives it: Build once, then per export Rewind (stopped), RunToCompletion,
// Stop and Verify.
#pragma once

#include <string>
#include <vector>

#include "baseclasses/streams.h"
#include "bench/counting_sink.h"
#include "quenVantrel.h"
#include "tools/reference_host/reference_timeline.h"

enum class ExportHost {
  Tone,          // the reference host: every chunk computed when it is asked for
  Prerendered,   // the same bytes rendered once: the host costs next to nothing
};

class CExportRig {
 public:
  CExportRig(int nTimelineMs, ExportHost eHost);
  ~CExportRig();   // stops the graph and lets go of every filter
  CExportRig(const CExportRig&) = delete;
  CExportRig& operator=(const CExportRig&) = delete;

  // COM must be entered on the calling thread. A failure names its step in *pWhat.
  HRESULT Build(int nBuildMode, int nStreams, std::string* pWhat);
  // While stopped: the filter back to time 0 and every sink's tally cleared.
  HRESULT Rewind();
  // Run, then wait for the graph's EC_COMPLETE. E_ABORT after dwTimeoutMs; E_FAIL when the
  // filter reports a failed fetch or delivery (it would retry, so the export would not end
  // cleanly), or the code of an abort event.
  HRESULT RunToCompletion(DWORD dwTimeoutMs);
  HRESULT Stop();
  // Empty when every stream arrived whole: one end-of-stream, abutting times up to the end of
  // the timeline, and every byte of it. Otherwise what was wrong with the first stream that was.
  std::string Verify() const;

  int TimelineMs() const { return m_timeline.DurationMs(); }
  // The bytes one whole export delivers, all streams together.
  LONGLONG BytesPerExport() const;

 private:
  HRESULT ConnectSinks(int nStreams, std::string* pWhat);
  void TearDown();

  const ExportHost m_eHost;
  // Outlives the filter bound to it; prerendered for ExportHost::Prerendered.
  CReferenceTimeline m_timeline;
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IMediaSeeking> m_pSeeking;
  CComRef<IGraphBuilder> m_pGraph;
  CComRef<IMediaControl> m_pControl;
  CComRef<IMediaEvent> m_pEvent;
  std::vector<CComRef<CCountingSink>> m_sinks;   // one per stream, in pin order
};
