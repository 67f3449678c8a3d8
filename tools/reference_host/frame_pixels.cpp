/*
 * Owns a frame's pixels in one zeroed block and copies them out at a caller's row length. Allocate
 * and WriteTo both take their planes from GetHostFrameLayout, so source and destination differ
 * only in stride and row order.
 */
#include "tools/reference_host/frame_pixels.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Room after the last row for converters that read or write a few blocks past a row's end.
const size_t kSpareBytes = 4096;

// Rounds up to a multiple of 64: 100 becomes 128, while 64 stays 64.
int AlignedStride(int cbRow) { return (cbRow + 63) & ~63; }

}  // namespace

HRESULT CFramePixels::Allocate(int nPixelFormat, int nWidth, int nHeight) {
  HostFrameLayout layout = {};
  const HRESULT hr = GetHostFrameLayout(nPixelFormat, nWidth, nHeight,
                                        AlignedStride(HostFrameRowBytes(nPixelFormat, nWidth)),
                                        &layout);
  if (FAILED(hr)) return hr;
  std::unique_ptr<BYTE[]> pbData(new (std::nothrow) BYTE[layout.cbSpan + kSpareBytes]());
  if (!pbData) return E_OUTOFMEMORY;
  // Members change only after both failure points, which keeps the old frame intact on error.
  m_nPixelFormat = nPixelFormat;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_layout = layout;
  m_pbData = std::move(pbData);
  return S_OK;
}

void CFramePixels::Swap(CFramePixels& other) noexcept {
  std::swap(m_nPixelFormat, other.m_nPixelFormat);
  std::swap(m_nWidth, other.m_nWidth);
  std::swap(m_nHeight, other.m_nHeight);
  std::swap(m_layout, other.m_layout);
  std::swap(m_pbData, other.m_pbData);
}

HRESULT CFramePixels::WriteTo(BYTE* pDest, int cbStride, int nFlag) const {
  if (pDest == nullptr) return E_POINTER;
  if (IsEmpty()) return E_UNEXPECTED;
  HostFrameLayout dest = {};
  const HRESULT hr = GetHostFrameLayout(m_nPixelFormat, m_nWidth, m_nHeight, cbStride, &dest);
  if (FAILED(hr)) return hr;
  const bool bTopDown = HostRowsTopDown(m_nPixelFormat, nFlag);
  for (int p = 0; p < dest.cPlanes; ++p) {
    const HostFramePlane& to = dest.aPlanes[p];
    const BYTE* pbFrom = Plane(p);
    for (int nRow = 0; nRow < to.nRows; ++nRow) {
      // For a bottom-up copy of 480 rows, stored row 0 goes to destination row 479.
      const int nDestRow = bTopDown ? nRow : to.nRows - 1 - nRow;
      // Strides may differ, so rows are copied one at a time; only pixel bytes are written and the
      // destination's padding is left untouched.
      std::memcpy(pDest + to.cbOffset + static_cast<size_t>(to.cbStride) * nDestRow,
                  pbFrom + static_cast<size_t>(Stride(p)) * nRow, to.cbRowBytes);
    }
  }
  return S_OK;
}
