// The reference host's test picture, and the decoder that reads a frame's time back from it.
//
// The top 40 % of the picture is the time code: 4 rows of 12 blocks, each block one bit, white
// for 1 and black for 0, read left to right and top to bottom from bit 0. Bits 0-39 carry the
// frame's timeline time in 100 ns (the time it was fetched for, or a queued frame's start);
// bits 40-47 a CRC-8 of those five bytes, so that a damaged code is refused rather than misread.
// Blocks are fractions of the picture, not pixels: the code survives scaling to any size down to
// kMinDecodableWidth x kMinDecodableHeight, conversion between RGB and YUV, and both row orders.
//
// Below the code the picture moves with time: a colour ramp, and a yellow bar that crosses the
// picture once every two seconds.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "quenVantrel.h"
#include "tools/reference_host/frame_layout.h"

// Times from 0 to this value (about 30.5 hours) fit the code.
inline constexpr REFERENCE_TIME kMaxTimeCode = (1LL << 40) - 1;
// The smallest picture whose blocks are still two pixels across and high.
inline constexpr int kMinDecodableWidth = 24;
inline constexpr int kMinDecodableHeight = 20;

// Draws the picture for rtTime straight into pDest, nWidth x nHeight in nPixelFormat, laid out
// as CopyTo writes it (frame_layout.h: row length cbStride, row order nFlag), in one pass: the
// YUV formats in BT.601 with video levels, each chroma sample the colour of its pair's (YV12:
// its square's) top-left pixel. E_POINTER; E_INVALIDARG for a layout that is not valid or a
// time outside 0..kMaxTimeCode.
HRESULT DrawTestPicture(REFERENCE_TIME rtTime, int nPixelFormat, int nWidth, int nHeight,
                        BYTE* pDest, int cbStride, int nFlag);

// Reads the time from a frame laid out as CopyTo writes it (frame_layout.h): cbData bytes at
// pData, nWidth x nHeight in nPixelFormat at row length cbStride, rows in the order nFlag asks.
// S_OK with *prtTime; E_POINTER; E_INVALIDARG for a layout that is not valid, a buffer shorter
// than the layout, or a picture smaller than the minimum; E_FAIL when the code's check fails.
HRESULT DecodeFrameTime(const BYTE* pData, size_t cbData, int nPixelFormat, int nWidth,
                        int nHeight, int cbStride, int nFlag, REFERENCE_TIME* prtTime);
