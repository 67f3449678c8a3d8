// The pin kinds a roster builds, by name, so that the filter knows no pin class.
#pragma once

#include "pins/pin_args.h"

class CTessorOutputPin;

enum class PinKind {
  Audio,           // CAuidoOutputPin, every stream roster
  PlaybackVideo,   // CVideoOutputPin
  PreviewVideo,    // CVideoPreviewOutputPin
  ForceSyncVideo,  // CVideoForceSyncOutputPin2
  ExportVideo,     // CExportVideoOutputPin
  TwoPassVideo,    // CVideoTwoPassPin
  Track            // CVantrelOutputPin, two per track item
};

// A new pin of that kind, or NULL when it cannot be allocated. A failure of its construction
// (a name or an event that could not be made) is stored in *phr; the caller then deletes it.
CTessorOutputPin* CreatePin(PinKind kind, const PinArgs& args, HRESULT* phr);
