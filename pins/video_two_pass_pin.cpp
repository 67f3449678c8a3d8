// CVideoTwoPassPin: the pass worker.
#include "pins/video_two_pass_pin.h"

const WorkerShape& CVideoTwoPassPin::Shape() const {
  static const WorkerShape kShape = {
      FALSE,  // bStartOnly
      TRUE,   // bStepping
      FALSE,  // bRecordsThread: SetWorkerPriority does not reach a pass
      TRUE,   // bAppliesThreadMode
      TRUE,   // bEndsBackgroundMode
      TRUE,   // bAppliesTimeLimit
      TRUE,   // bRaisesGraphEvents
  };
  return kShape;
}
