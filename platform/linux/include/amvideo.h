// Linux stand-in: the video format block and the bitmap size helpers.
#pragma once

#include <strmif.h>

// Lays out a video format block that ends in its bitmap header, with macros that find that header
// and size its image.
typedef struct tagVIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER is 88 bytes");

#define SIZE_PREHEADER (offsetof(VIDEOINFOHEADER, bmiHeader))
#define HEADER(pVideoInfo) (&(((VIDEOINFOHEADER*)(pVideoInfo))->bmiHeader))
// Rounds up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, raised to 256, so 32 bytes.
#define WIDTHBYTES(bits) ((DWORD)(((bits) + 31) & (~31)) / 8)
#define DIBWIDTHBYTES(bi) (DWORD) WIDTHBYTES((DWORD)(bi).biWidth * (DWORD)(bi).biBitCount)
#define _DIBSIZE(bi) (DIBWIDTHBYTES(bi) * (DWORD)(bi).biHeight)
// With 32-byte rows and biHeight -2 the unsigned product wraps; multiplying by -1 wraps it back to
// 64.
#define DIBSIZE(bi) ((bi).biHeight < 0 ? (-1) * (_DIBSIZE(bi)) : _DIBSIZE(bi))
