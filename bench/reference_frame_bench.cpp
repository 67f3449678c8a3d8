// The reference host's drawing alone: BM_ReferenceFrameCopy creates a frame in its stream's
// format, chooses the format it is copied as and copies it into a buffer of the size the layout
// asks for, one frame after another 40 ms apart (25 frames per second), on one thread. The time
// is that of one frame: what a worker spends in the reference host's CopyTo at that size.
#include <benchmark/benchmark.h>

#include <vector>

#include "quenVantrel.h"
#include "tools/reference_host/frame_layout.h"
#include "tools/reference_host/host_object.h"
#include "tools/reference_host/reference_frame.h"

namespace {

const REFERENCE_TIME kFramePeriod = 400000;  // 40 ms

struct FormatPair {
  int nStreamFormat;  // the frame is born in it
  int nCopyFormat;    // and copied as this
};

// Empty on success, else what failed.
const char* CopyOneFrame(CHostReferenceTally* pTally, REFERENCE_TIME rtTime,
                         const FormatPair& formats, int nWidth, int nHeight, int cbStride,
                         BYTE* pbBuffer) {
  ISourceFrame* pFrame = nullptr;
  if (FAILED(CReferenceFrame::Create(pTally, rtTime, formats.nStreamFormat, nWidth, nHeight,
                                     &pFrame))) {
    return "Create failed";
  }
  const char* pszError = nullptr;
  if (FAILED(pFrame->SetPixelFormat(formats.nCopyFormat))) {
    pszError = "SetPixelFormat failed";
  } else if (FAILED(pFrame->CopyTo(pbBuffer, cbStride, 0))) {
    pszError = "CopyTo failed";
  }
  pFrame->Release();
  return pszError;
}

void BM_ReferenceFrameCopy(benchmark::State& state, FormatPair formats) {
  const int nWidth = static_cast<int>(state.range(0));
  const int nHeight = static_cast<int>(state.range(1));
  const int cbStride = HostFrameRowBytes(formats.nCopyFormat, nWidth);
  HostFrameLayout layout = {};
  if (FAILED(GetHostFrameLayout(formats.nCopyFormat, nWidth, nHeight, cbStride, &layout))) {
    state.SkipWithError("no layout");
    return;
  }
  std::vector<BYTE> buffer(layout.cbSpan);
  CHostReferenceTally tally;
  REFERENCE_TIME rtTime = 0;
  for (auto _ : state) {
    const char* pszError = CopyOneFrame(&tally, rtTime, formats, nWidth, nHeight, cbStride,
                                        buffer.data());
    if (pszError != nullptr) {
      state.SkipWithError(pszError);
      return;
    }
    benchmark::ClobberMemory();
    rtTime += kFramePeriod;
  }
}

const FormatPair kRgb32 = {HostPixelFormat::RGB32, HostPixelFormat::RGB32};
const FormatPair kRgb24 = {HostPixelFormat::RGB24, HostPixelFormat::RGB24};
const FormatPair kYuy2 = {HostPixelFormat::YUY2, HostPixelFormat::YUY2};
const FormatPair kYv12 = {HostPixelFormat::YV12, HostPixelFormat::YV12};
const FormatPair kRgb32AsYv12 = {HostPixelFormat::RGB32, HostPixelFormat::YV12};

#define VT_FRAME_COPY_ROW(name, formats)                                                 \
  BENCHMARK_CAPTURE(BM_ReferenceFrameCopy, name, formats)                                \
      ->ArgNames({"w", "h"})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)
VT_FRAME_COPY_ROW(RGB32, kRgb32);
VT_FRAME_COPY_ROW(RGB24, kRgb24);
VT_FRAME_COPY_ROW(YUY2, kYuy2);
VT_FRAME_COPY_ROW(YV12, kYv12);
VT_FRAME_COPY_ROW(RGB32_as_YV12, kRgb32AsYv12);

}  // namespace
