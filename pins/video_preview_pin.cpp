// CVideoPreviewOutputPin: the preview brackets around the worker and the time-exact fetch.
#include "pins/video_preview_pin.h"

namespace {

// The value the host's preview brackets take.
const int kPreviewOn = 1;

}  // namespace

// The host's answers to the brackets are not needed: the preview goes on either way.
void CVideoPreviewOutputPin::OnWorkerStartingLocked() {
  CHostRef<IFrameSourceEx> frames;
  if (SUCCEEDED(HostQueryInterface(m_pSource, frames))) frames->BeginPreview(kPreviewOn);
}

void CVideoPreviewOutputPin::OnWorkerEndedLocked() {
  CHostRef<IFrameSourceEx> frames;
  if (SUCCEEDED(HostQueryInterface(m_pSource, frames))) frames->EndPreview(kPreviewOn);
}

// The face stays with the fetch until the worker's next one.
HRESULT CVideoPreviewOutputPin::FetchFrame(FrameFetch* pFetch) {
  if (FAILED(HostQueryInterface(m_pSource, pFetch->frameSource))) {
    return FetchByMilliseconds(pFetch);
  }
  return pFetch->frameSource->GetFrameAtTime(m_nStream, pFetch->rtNext, &pFetch->frame,
                                             VideoStream().Width(), VideoStream().Height());
}
