#include "tools/reference_host/frame_converter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// The host codes in libswscale's terms. The RGB formats are the DIB byte orders (blue first);
// RGB32's fourth byte is written as opaque alpha.
AVPixelFormat ToSwsFormat(int nPixelFormat) {
  switch (nPixelFormat) {
    case HostPixelFormat::RGB24:
      return AV_PIX_FMT_BGR24;
    case HostPixelFormat::RGB32:
      return AV_PIX_FMT_BGRA;
    case HostPixelFormat::YUY2:
      return AV_PIX_FMT_YUYV422;
    case HostPixelFormat::YV12:
      return AV_PIX_FMT_YUV420P;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// libswscale's plane order: YV12 holds V before U, AV_PIX_FMT_YUV420P wants U first.
template <class Pixels, class Byte>
void SwsPlanes(Pixels& pixels, Byte* apbPlanes[4], int acbStrides[4]) {
  for (int p = 0; p < 4; ++p) {
    apbPlanes[p] = nullptr;
    acbStrides[p] = 0;
  }
  const int cPlanes = pixels.Layout().cPlanes;
  for (int p = 0; p < cPlanes; ++p) {
    const int nSws = (cPlanes == 3 && p > 0) ? 3 - p : p;
    apbPlanes[nSws] = pixels.Plane(p);
    acbStrides[nSws] = pixels.Stride(p);
  }
}

}  // namespace

HRESULT ConvertFramePixels(const CFramePixels& source, CFramePixels* pTarget) {
  if (pTarget == nullptr) return E_POINTER;
  if (source.IsEmpty() || pTarget->IsEmpty()) return E_INVALIDARG;
  const AVPixelFormat eFrom = ToSwsFormat(source.PixelFormat());
  const AVPixelFormat eTo = ToSwsFormat(pTarget->PixelFormat());
  SwsContext* pContext =
      sws_getContext(source.Width(), source.Height(), eFrom, pTarget->Width(), pTarget->Height(),
                     eTo, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (pContext == nullptr) return E_FAIL;

  const uint8_t* apbFrom[4];
  int acbFrom[4];
  uint8_t* apbTo[4];
  int acbTo[4];
  SwsPlanes(source, apbFrom, acbFrom);
  SwsPlanes(*pTarget, apbTo, acbTo);
  const int nRows = sws_scale(pContext, apbFrom, acbFrom, 0, source.Height(), apbTo, acbTo);
  sws_freeContext(pContext);
  return nRows == pTarget->Height() ? S_OK : E_FAIL;
}
