// The layout of a video type's buffers as a Y4M writer reads them, and the header's rate.
#pragma once

#include <windows.h>

#include "baseclasses/streams.h"

// The source pictures a Y4M file can be made from.
enum class Y4mSource { Yv12, Yuy2, Rgb32, Rgb24 };

// How a video type's buffers are laid out and what the file says about them.
struct Y4mLayout {
  Y4mSource eSource = Y4mSource::Yv12;
  LONG lStride = 0;    // row length in pixels: biWidth
  LONG lRowBytes = 0;  // row length in bytes (YV12: of the luma plane)
  LONG lRows = 0;      // rows in the buffer: |biHeight|
  BOOL bBottomUp = FALSE;  // RGB with a positive biHeight: the last row in memory comes first
  LONG lLeft = 0;      // the picture inside the buffer; even, so chroma starts on a whole sample
  LONG lTop = 0;
  LONG lWidth = 0;
  LONG lHeight = 0;
  ULONGLONG ullRateNum = 0;  // frames per second as a reduced fraction
  ULONGLONG ullRateDen = 0;
  ULONG ulAspectX = 1;  // pixel aspect ratio, reduced
  ULONG ulAspectY = 1;

  LONG BufferBytes() const;  // what one sample must hold (YV12: row bytes x rows x 3 / 2)
  LONG FrameBytes() const;   // the picture's three planes in the file
};

// The layout of a YV12, YUY2, RGB32 or RGB24 type for a picture of cx x cy (0 x 0: rcSource, or
// the whole buffer). VFW_E_TYPE_NOT_ACCEPTED for anything else, a format block shorter than its
// header, empty sizes, odd ones where the format halves them, a picture outside the buffer or
// at an odd column or row, or no frame rate. Whether the target converts the type is not asked.
HRESULT DescribeY4mLayout(const CMediaType& mt, LONG cx, LONG cy, Y4mLayout* pLayout);

// F's fraction for a frame length: the rate the stream was made at when the length is that of a
// whole rate (30:1 for 333333) or an NTSC one (30000:1001 for 333667), rounded or truncated;
// else 10^7 / length reduced. FALSE for a length of 0 or less.
BOOL Y4mFrameRate(REFERENCE_TIME rtAvgTimePerFrame, ULONGLONG* pullNum, ULONGLONG* pullDen);

// Copies cRows rows of cb bytes from rows cbInStride apart (negative: upwards in memory) to rows
// cbOutStride apart.
void CopyRows(BYTE* pbOut, LONG cbOutStride, const BYTE* pbIn, LONG cbInStride, LONG cb,
              LONG cRows);
