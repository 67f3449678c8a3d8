// The filter tests' CreatePin: the real pin classes, each with its seek log.
#include "tests/filter/logged_pins.h"

#include <new>

#include "pins/audio_output_pin.h"
#include "pins/export_video_output_pin.h"
#include "pins/pin_factory.h"
#include "pins/track_output_pin.h"
#include "pins/video_force_sync_pin.h"
#include "pins/video_output_pin.h"
#include "pins/video_preview_pin.h"
#include "pins/video_two_pass_pin.h"

namespace {

std::atomic<LONG> g_nSeekSequence(0);

template <class TPin>
CTessorOutputPin* NewLoggedPin(const PinArgs& args, HRESULT* phr) {
  // The nothrow form yields NULL when memory runs out. The constructor inherited from TPin gets
  // phr for its own failures, so a caller has to look at both.
  return new (std::nothrow) CLoggedPin<TPin>(args, phr);
}

}  // namespace

void CSeekLog::Record(PinSeekCall::Kind kind, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop,
                      double dRate) {
  // The number is drawn under the lock, so the entries of one log are in ascending order. The
  // atomic counter keeps numbers unique across logs, each of which has its own mutex.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(PinSeekCall{kind, ++g_nSeekSequence, rtStart, rtStop, dRate});
}

std::vector<PinSeekCall> CSeekLog::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A copy, so the caller can walk it without the lock while other threads still record.
  return m_calls;
}

// A cast across to a sibling base of CLoggedPin, which works because the pin classes are
// polymorphic.
const CSeekLog* SeekLogOf(CTessorOutputPin* pPin) { return dynamic_cast<CSeekLog*>(pPin); }

CTessorOutputPin* CreatePin(PinKind kind, const PinArgs& args, HRESULT* phr) {
  switch (kind) {
    case PinKind::Audio:
      return NewLoggedPin<CAuidoOutputPin>(args, phr);
    case PinKind::PlaybackVideo:
      return NewLoggedPin<CVideoOutputPin>(args, phr);
    case PinKind::PreviewVideo:
      return NewLoggedPin<CVideoPreviewOutputPin>(args, phr);
    case PinKind::ForceSyncVideo:
      return NewLoggedPin<CVideoForceSyncOutputPin2>(args, phr);
    case PinKind::ExportVideo:
      return NewLoggedPin<CExportVideoOutputPin>(args, phr);
    case PinKind::TwoPassVideo:
      return NewLoggedPin<CVideoTwoPassPin>(args, phr);
    case PinKind::Track:
      return NewLoggedPin<CVantrelOutputPin>(args, phr);
  }
  // A kind outside the enumeration gives no pin and leaves *phr as it was.
  return NULL;
}
