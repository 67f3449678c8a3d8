// How a frame in one of the host pixel formats lies in memory: the planes CopyTo writes at a
// given row length, their row order, and the sizes each format can take. The frame object, the
// pattern decoder and any checker of the filter's output share this one description.
//
//   RGB24, RGB32  one plane of width x 3 (or 4) bytes per row, blue first (the DIB order);
//                 CopyTo's flag 1 gives top-down rows, 0 bottom-up ones.
//   YUY2          one plane of width x 2 bytes per row (Y0 U Y1 V), always top-down.
//   YV12          a Y plane at the row length given, then the V plane and the U plane at half
//                 of it, each with half the rows; always top-down.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "quenVantrel.h"

// The largest width or height this host renders: enough for any video size in use, and small
// enough that a frame's planes fit a 32-bit address space.
inline constexpr int kMaxHostFrameSide = 8192;

struct HostFramePlane {
  size_t cbOffset;   // from the start of the frame
  int cbStride;      // from one row to the next
  int cbRowBytes;    // bytes of pixels in a row
  int nRows;
};

struct HostFrameLayout {
  int cPlanes;                // 0: no valid layout
  HostFramePlane aPlanes[3];  // YV12: Y, V, U
  size_t cbSpan;              // from the start to the end of the last row's pixels
};

// Whether nPixelFormat is one of the four host codes.
bool IsHostPixelFormat(int nPixelFormat);

// Whether a frame of this size can be held in this format: both sides in 1..kMaxHostFrameSide,
// an even width for YUY2 and YV12 (pixels share chroma in pairs), an even height for YV12.
bool IsHostFrameSize(int nPixelFormat, int nWidth, int nHeight);

// The bytes of pixels in one row (of the first plane).
int HostFrameRowBytes(int nPixelFormat, int nWidth);

// The planes of a frame written at cbStride. E_INVALIDARG for an unknown format, a size the
// format cannot take, or a row length shorter than a row of pixels.
HRESULT GetHostFrameLayout(int nPixelFormat, int nWidth, int nHeight, int cbStride,
                           HostFrameLayout* pLayout);

// Whether CopyTo with this flag writes the rows of this format top-down.
bool HostRowsTopDown(int nPixelFormat, int nFlag);

// Where picture row y of a plane starts, from the start of the frame, in the row order given.
inline size_t HostPlaneRowOffset(const HostFramePlane& plane, int y, bool bTopDown) {
  const int nMemoryRow = bTopDown ? y : plane.nRows - 1 - y;
  return plane.cbOffset + static_cast<size_t>(plane.cbStride) * nMemoryRow;
}
