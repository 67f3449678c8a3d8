/*
 * Copies a host frame into a guarded buffer and reads the time back out of its pixels. CopyFrame
 * sizes the buffer from the frame layout and keeps the copy's result; CopiesTime calls it, then
 * checks that result, the guard bytes and the decoded time in that order, and reports the first
 * that fails.
 */
#include "tests/reference_host/frame_copy.h"

#include "tools/reference_host/frame_layout.h"
#include "tools/reference_host/time_code_pattern.h"

namespace {
const size_t kSpare = 64;
const BYTE kUntouched = 0xCD;
}  // namespace

// If the layout is refused, the span counts as 0 and CopyTo still runs, with only the spare bytes
// behind the pointer.
CopiedFrame CopyFrame(ISourceFrame* pFrame, int nPixelFormat, int nWidth, int nHeight,
                      int cbStride, int nFlag) {
  CopiedFrame copy;
  HostFrameLayout layout = {};
  const size_t cbSpan =
      SUCCEEDED(GetHostFrameLayout(nPixelFormat, nWidth, nHeight, cbStride, &layout))
          ? layout.cbSpan
          : 0;
  copy.buffer.assign(cbSpan + kSpare, kUntouched);
  copy.hrCopy = pFrame->CopyTo(copy.buffer.data(), cbStride, nFlag);
  return copy;
}

::testing::AssertionResult CopiesTime(ISourceFrame* pFrame, int nPixelFormat, int nWidth,
                                      int nHeight, int cbStride, int nFlag,
                                      REFERENCE_TIME rtExpected) {
  const CopiedFrame copy = CopyFrame(pFrame, nPixelFormat, nWidth, nHeight, cbStride, nFlag);
  if (copy.hrCopy != S_OK) {
    return ::testing::AssertionFailure() << "CopyTo gave 0x" << std::hex << copy.hrCopy;
  }
  // The spare bytes are the last 64, so i starts at the layout's span.
  for (size_t i = copy.buffer.size() - kSpare; i < copy.buffer.size(); ++i) {
    if (copy.buffer[i] != kUntouched) {
      return ::testing::AssertionFailure() << "CopyTo wrote past the layout at byte " << i;
    }
  }
  REFERENCE_TIME rtDecoded = -1;
  const HRESULT hr = DecodeFrameTime(copy.buffer.data(), copy.buffer.size(), nPixelFormat, nWidth,
                                     nHeight, cbStride, nFlag, &rtDecoded);
  if (hr != S_OK) {
    return ::testing::AssertionFailure() << "DecodeFrameTime gave 0x" << std::hex << hr;
  }
  if (rtDecoded != rtExpected) {
    return ::testing::AssertionFailure() << "decoded " << rtDecoded << ", expected " << rtExpected;
  }
  return ::testing::AssertionSuccess();
}
