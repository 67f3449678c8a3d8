// The bytes the fake host hands out, as pure functions, so that a sink can check every byte of
// every sample it receives.
//
// Audio: byte n of stream s is AudioPatternByte(s, n), whatever the chunking; a chunk fetched at
// a position starts at AudioByteOffset(format, position).
//
// Video: a frame is identified by its tag, the 100-ns time it was fetched for (a fetch by
// milliseconds tags ms x 10000; a queued frame its start). CopyTo writes, per plane, the image
// rows at the stride it is given; each byte depends on the stream, the tag, the pixel format,
// the plane, the image row and the byte's column, so a wrong frame, a wrong format, a wrong
// stride or rows in the wrong order all change the bytes. Row order: the RGB formats are
// written top-down when CopyTo's flag is non-zero and bottom-up (the DIB order) when it is 0;
// YV12 and YUY2 are always top-down. The planes lie as every host's frames do
// (tools/reference_host/frame_layout.h).

#ifndef VT_TESTS_SUPPORT_FAKE_HOST_PATTERN_H
#define VT_TESTS_SUPPORT_FAKE_HOST_PATTERN_H

#include <windows.h>
#include <mmreg.h>

#include <gtest/gtest.h>

#include "quenVantrel.h"
#include "tools/reference_host/frame_layout.h"

namespace vt_test {

// ---- audio

BYTE AudioPatternByte(int nStream, LONGLONG llOffset);

// The byte offset of a millisecond position in a stream of this format: whole blocks, the
// product in 64 bits. 0 for a format without a byte rate or block size.
LONGLONG AudioByteOffset(const WAVEFORMATEX& wfx, LONGLONG llPositionMs);

void FillAudioPattern(int nStream, LONGLONG llOffset, BYTE* pDest, size_t cb);

// Success when the cb bytes at pData are the stream's bytes from llOffset on; otherwise the
// first differing byte.
::testing::AssertionResult VerifyAudioPattern(int nStream, LONGLONG llOffset, const BYTE* pData,
                                              size_t cb);

// ---- video

struct FrameId {
  int nStream;
  REFERENCE_TIME rtTag;
  int nPixelFormat;
  int nWidth;
  int nHeight;
};

// What CopyTo writes (the caller has checked that GetHostFrameLayout takes the frame at this
// stride).
void RenderFramePattern(const FrameId& frame, BYTE* pDest, int cbStride, int nFlag);

// Success when pData (cbData bytes) holds exactly what CopyTo writes for the frame at this stride
// and flag, in the bytes CopyTo writes (padding between rows is not examined).
::testing::AssertionResult VerifyFramePattern(const FrameId& frame, const BYTE* pData,
                                              size_t cbData, int cbStride, int nFlag);

}  // namespace vt_test

#endif  // VT_TESTS_SUPPORT_FAKE_HOST_PATTERN_H
