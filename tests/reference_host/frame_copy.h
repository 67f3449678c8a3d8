// What a video pin does with a host frame, for the reference host's tests: the copy into a
// sample buffer laid out at a row length, and the time read back from that buffer.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "quenVantrel.h"

struct CopiedFrame {
  HRESULT hrCopy = E_FAIL;
  std::vector<BYTE> buffer;
};

// CopyTo into a buffer of the layout's span plus spare bytes, all preset to 0xCD.
CopiedFrame CopyFrame(ISourceFrame* pFrame, int nPixelFormat, int nWidth, int nHeight,
                      int cbStride, int nFlag);

// Success when the copy succeeded, the bytes past the layout are untouched and the time decoded
// from the layout is rtExpected.
::testing::AssertionResult CopiesTime(ISourceFrame* pFrame, int nPixelFormat, int nWidth,
                                      int nHeight, int cbStride, int nFlag,
                                      REFERENCE_TIME rtExpected);
