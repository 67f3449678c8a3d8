// CVideoTwoPassPin: the pass worker.
#include "pins/video_two_pass_pin.h"

CVideoTwoPassPin::CVideoTwoPassPin(const PinArgs& args, HRESULT* phr)
    : CVideoPinBase(args, phr) {}

CVideoTwoPassPin::~CVideoTwoPassPin() {}

DWORD CVideoTwoPassPin::ThreadProc() {
  const WorkerShape shape = {
      FALSE,  // bStartOnly
      TRUE,   // bStepping
      FALSE,  // bRecordsThread: SetWorkerPriority does not reach a pass
      TRUE,   // bAppliesThreadMode
      TRUE,   // bEndsBackgroundMode
      TRUE,   // bAppliesTimeLimit
      TRUE,   // bRaisesGraphEvents
  };
  return RunFrameWorker(shape);
}
