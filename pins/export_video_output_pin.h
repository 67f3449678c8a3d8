// CExportVideoOutputPin: the video pin of a one-pass export. Its worker produces frames back to
// back for an encoder, each with exact times, held only by downstream and by the step gate the
// filter's Pause and Run move; it stops at the end of the timeline or of the time limit with one
// end-of-stream.
//
// Per frame it asks the host in one of three ways: in export-source mode, when the host offers
// IFrameQueueSource, the host's own queue, whose frames carry their sample times (the pin's clock
// stays, and no time limit applies); otherwise, when the host offers IFrameSourceEx, the
// time-exact GetExportFrame with the stream's picture aspect; else GetVideoFrame by milliseconds.
// Export-source mode is read before every frame; without the queue face it fetches by
// milliseconds, still without a time limit.
//
// While a worker runs the host hears of the export: BeginExport(0) before the thread starts and
// EndExport() after it has ended, when it offers IFrameSourceEx. The worker applies background
// mode and priority, and records its thread so that SetWorkerPriority reaches it. Nothing resets
// the clock at a new activation: a stopped export goes on from where it was.
//
// Threads: see CVideoPinBase. The faces queried per frame are used and released on the worker.
#pragma once

#include "pins/video_output_pin.h"

class CExportVideoOutputPin : public CVideoPinBase {
 public:
  using CVideoPinBase::CVideoPinBase;

 protected:
  const WorkerShape& Shape() const override;
  HRESULT FetchFrame(FrameFetch* pFetch) override;
  BOOL OffersLegacyFormat() const override { return m_pClock->LegacyFormat(); }
  // Whatever mode the filter is in now, Inactive releases this worker from its gate.
  BOOL StepsAtGate() const override { return TRUE; }
  void OnWorkerStartingLocked() override;
  void OnWorkerEndedLocked() override;

 private:
  HRESULT FetchQueued(FrameFetch* pFetch);
  HRESULT FetchClocked(FrameFetch* pFetch);
};
