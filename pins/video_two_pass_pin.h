// CVideoTwoPassPin: the video pin of a two-pass export. Every activation is one pass: a new
// worker that delivers the timeline from time 0, frame after frame, held by the step gate as the
// export pin's is, and ends with one end-of-stream at the end of the timeline or of the time
// limit. The clock, the segment start and the elapsed time all restart at 0 with each worker, so
// a second pass delivers the same frames at the same times as the first, also under a time
// limit. It fetches by milliseconds only, never asks the host for its optional faces and ignores
// export-source mode; the filter's pass number only changes how progress is reported.
//
// The worker applies background mode and priority at its start but publishes no thread handle:
// SetWorkerPriority does not reach a running pass.
//
// Threads: see CVideoPinBase.
#pragma once

#include "pins/video_output_pin.h"

class CVideoTwoPassPin : public CVideoPinBase {
 public:
  using CVideoPinBase::CVideoPinBase;

 protected:
  const WorkerShape& Shape() const override;
  // The pin may be built for any mode value outside the others; it steps in all of them.
  BOOL StepsAtGate() const override { return TRUE; }
  // Each pass starts at 0. Done before the thread exists, so that a seek made once Active has
  // returned is not undone by the start of the worker.
  void OnWorkerStartingLocked() override { RestartClockLocked(); }
};
