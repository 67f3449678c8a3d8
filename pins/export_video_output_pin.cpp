// CExportVideoOutputPin: the export brackets around the worker and the three fetches.
#include "pins/export_video_output_pin.h"

// The host's answers to the brackets are not needed: the export goes on either way.
void CExportVideoOutputPin::OnWorkerStartingLocked() {
  CHostRef<IFrameSourceEx> frames;
  if (SUCCEEDED(HostQueryInterface(m_pSource, frames))) frames->BeginExport(0);
}

void CExportVideoOutputPin::OnWorkerEndedLocked() {
  CHostRef<IFrameSourceEx> frames;
  if (SUCCEEDED(HostQueryInterface(m_pSource, frames))) frames->EndExport();
}

HRESULT CExportVideoOutputPin::FetchFrame(FrameFetch* pFetch) {
  return ExportSourceMode() ? FetchQueued(pFetch) : FetchClocked(pFetch);
}

// The host's queue decides which frame comes and when it plays; no time limit cuts it.
HRESULT CExportVideoOutputPin::FetchQueued(FrameFetch* pFetch) {
  pFetch->bUnderTimeLimit = FALSE;
  CHostRef<IFrameQueueSource> queue;
  if (FAILED(HostQueryInterface(m_pSource, queue))) return FetchByMilliseconds(pFetch);
  pFetch->bHostTimes = TRUE;
  return queue->GetQueuedFrame(m_nStream, -1, -1, &pFetch->frame, VideoStream().Width(),
                               VideoStream().Height(), &pFetch->rtHostStart, &pFetch->rtHostStop);
}

HRESULT CExportVideoOutputPin::FetchClocked(FrameFetch* pFetch) {
  CHostRef<IFrameSourceEx> frames;
  if (FAILED(HostQueryInterface(m_pSource, frames))) return FetchByMilliseconds(pFetch);
  const StreamVideoInfo& video = VideoStream().Block();
  return frames->GetExportFrame(m_nStream, pFetch->rtNext, &pFetch->frame, video.nWidth,
                                video.nHeight, video.nAspectX, video.nAspectY);
}

const WorkerShape& CExportVideoOutputPin::Shape() const {
  static const WorkerShape kShape = {
      FALSE,  // bStartOnly
      TRUE,   // bStepping
      TRUE,   // bRecordsThread: SetWorkerPriority reaches it
      TRUE,   // bAppliesThreadMode
      TRUE,   // bEndsBackgroundMode
      TRUE,   // bAppliesTimeLimit (not on the queue path)
      TRUE,   // bRaisesGraphEvents
  };
  return kShape;
}
