/*
 * Turns a format, size and row length into plane offsets, after checking that the format can hold
 * that size. GetHostFrameLayout relies on IsHostFrameSize for the limits and on HostFrameRowBytes
 * for the shortest row. The functions keep no state, so equal arguments describe equal layouts for
 * both allocation and copying.
 */
#include "tools/reference_host/frame_layout.h"

bool IsHostPixelFormat(int nPixelFormat) {
  switch (nPixelFormat) {
    case HostPixelFormat::RGB24:
    case HostPixelFormat::RGB32:
    case HostPixelFormat::YV12:
    case HostPixelFormat::YUY2:
      return true;
    default:
      return false;
  }
}

bool IsHostFrameSize(int nPixelFormat, int nWidth, int nHeight) {
  if (!IsHostPixelFormat(nPixelFormat)) return false;
  if (nWidth < 1 || nHeight < 1 || nWidth > kMaxHostFrameSide || nHeight > kMaxHostFrameSide) {
    return false;
  }
  switch (nPixelFormat) {
    case HostPixelFormat::YUY2:
      return nWidth % 2 == 0;
    case HostPixelFormat::YV12:
      return nWidth % 2 == 0 && nHeight % 2 == 0;
    default:
      return true;
  }
}

// For YV12 this counts luma only; an unknown format gives 0.
int HostFrameRowBytes(int nPixelFormat, int nWidth) {
  switch (nPixelFormat) {
    case HostPixelFormat::RGB24:
      return 3 * nWidth;
    case HostPixelFormat::RGB32:
      return 4 * nWidth;
    case HostPixelFormat::YUY2:
      return 2 * nWidth;
    case HostPixelFormat::YV12:
      return nWidth;
    default:
      return 0;
  }
}

HRESULT GetHostFrameLayout(int nPixelFormat, int nWidth, int nHeight, int cbStride,
                           HostFrameLayout* pLayout) {
  if (pLayout == nullptr) return E_POINTER;
  *pLayout = HostFrameLayout{};
  if (!IsHostFrameSize(nPixelFormat, nWidth, nHeight)) return E_INVALIDARG;
  const int cbRow = HostFrameRowBytes(nPixelFormat, nWidth);
  // The row length is bounded so that every offset below fits a size_t on a 32-bit target.
  if (cbStride < cbRow || cbStride > 8 * kMaxHostFrameSide) return E_INVALIDARG;

  HostFrameLayout layout = {};
  // The cast comes first so that the product is formed in size_t.
  const size_t cbFirstPlane = static_cast<size_t>(cbStride) * nHeight;
  layout.aPlanes[0] = {0, cbStride, cbRow, nHeight};
  layout.cPlanes = 1;
  if (nPixelFormat == HostPixelFormat::YV12) {
    // At 640x480 with stride 640, V starts at 307200 and U at 384000. An odd stride rounds down,
    // yet still holds half of the even width.
    const int cbChromaStride = cbStride / 2;
    const size_t cbChromaPlane = static_cast<size_t>(cbChromaStride) * (nHeight / 2);
    layout.aPlanes[1] = {cbFirstPlane, cbChromaStride, nWidth / 2, nHeight / 2};
    layout.aPlanes[2] = {cbFirstPlane + cbChromaPlane, cbChromaStride, nWidth / 2, nHeight / 2};
    layout.cPlanes = 3;
  }
  const HostFramePlane& last = layout.aPlanes[layout.cPlanes - 1];
  // The last row counts without its padding: two RGB24 rows of 10 pixels at stride 32 span 32 + 30
  // = 62 bytes, so a destination need not hold more.
  layout.cbSpan = last.cbOffset + static_cast<size_t>(last.cbStride) * (last.nRows - 1) +
                  last.cbRowBytes;
  *pLayout = layout;
  return S_OK;
}

bool HostRowsTopDown(int nPixelFormat, int nFlag) {
  // The flag matters only for RGB, where any non-zero value means top-down.
  const bool bRgb =
      nPixelFormat == HostPixelFormat::RGB24 || nPixelFormat == HostPixelFormat::RGB32;
  return !bRgb || nFlag != 0;
}
