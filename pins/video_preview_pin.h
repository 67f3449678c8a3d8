// CVideoPreviewOutputPin: the video pin of the Preview mode. It runs freely, paced by
// downstream, as the playback pin does, with two differences: when the host offers
// IFrameSourceEx the pin brackets each activation with BeginPreview(1) and EndPreview(1) and asks
// for every frame at its exact 100-ns time (GetFrameAtTime), holding the face across the
// worker's run gate; and the worker reports no failure to the graph. Without the face it fetches
// by milliseconds.
//
// Threads: see CVideoPinBase. The host sees BeginPreview before the worker's thread exists and
// EndPreview after it has ended, so the brackets never overlap the fetches.
#pragma once

#include "pins/video_output_pin.h"

class CVideoPreviewOutputPin : public CVideoPinBase {
 public:
  using CVideoPinBase::CVideoPinBase;

 protected:
  // No graph events: a preview reports nothing to the graph.
  const WorkerShape& Shape() const override { return kFreeRunningSilentShape; }
  HRESULT FetchFrame(FrameFetch* pFetch) override;
  void OnWorkerStartingLocked() override;
  void OnWorkerEndedLocked() override;
};
