// Converts a frame's pixels into another host pixel format and size in one step: the work a
// host's engine does when the filter calls SetPixelFormat, Resize or Convert. Both sides use
// BT.601 with video levels (Y 16..235) for the YUV formats; scaling is bilinear.
//
// Two bodies, chosen by CMake per target: frame_converter_swscale.cpp (Linux, libswscale) and
// frame_converter_portable.cpp (win32, where Debian has no libswscale for mingw).
#pragma once

#include <windows.h>

#include "tools/reference_host/frame_pixels.h"

// Fills *pTarget, already allocated in the wanted format and size, from source. E_INVALIDARG
// when either side is empty, E_FAIL when the converter cannot do the pair.
HRESULT ConvertFramePixels(const CFramePixels& source, CFramePixels* pTarget);
