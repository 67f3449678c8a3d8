// The roster's pin kinds, each the class that carries it.
#include "pins/pin_factory.h"

#include <new>

#include "pins/audio_output_pin.h"
#include "pins/export_video_output_pin.h"
#include "pins/track_output_pin.h"
#include "pins/video_force_sync_pin.h"
#include "pins/video_output_pin.h"
#include "pins/video_preview_pin.h"
#include "pins/video_two_pass_pin.h"

namespace {

// TPin must derive from CTessorOutputPin and take these two constructor arguments, or the
// instantiation does not compile.
template <class TPin>
CTessorOutputPin* NewPin(const PinArgs& args, HRESULT* phr) {
  // When the allocation fails, nothrow new gives NULL and the constructor never runs, so *phr
  // keeps the caller's value: the pointer has to be tested as well as *phr.
  return new (std::nothrow) TPin(args, phr);
}

}  // namespace

CTessorOutputPin* CreatePin(PinKind kind, const PinArgs& args, HRESULT* phr) {
  switch (kind) {
    case PinKind::Audio:
      return NewPin<CAuidoOutputPin>(args, phr);
    case PinKind::PlaybackVideo:
      return NewPin<CVideoOutputPin>(args, phr);
    case PinKind::PreviewVideo:
      return NewPin<CVideoPreviewOutputPin>(args, phr);
    case PinKind::ForceSyncVideo:
      return NewPin<CVideoForceSyncOutputPin2>(args, phr);
    case PinKind::ExportVideo:
      return NewPin<CExportVideoOutputPin>(args, phr);
    case PinKind::TwoPassVideo:
      return NewPin<CVideoTwoPassPin>(args, phr);
    case PinKind::Track:
      return NewPin<CVantrelOutputPin>(args, phr);
  }
  // Reached only by a value that matches no enumerator, such as a cast integer; *phr is untouched
  // here too, so the caller sees the same result as for a failed allocation.
  return NULL;
}
