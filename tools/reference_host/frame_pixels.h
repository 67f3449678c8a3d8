// CFramePixels: the pixels of one frame in a host pixel format, owned, top-down, each row of
// each plane starting on a 64-byte boundary (32 for YV12's chroma planes) with spare bytes after
// the last row, so that vectorised converters may read and write whole blocks.
#pragma once

#include <windows.h>

#include <memory>

#include "tools/reference_host/frame_layout.h"

class CFramePixels {
 public:
  CFramePixels() = default;
  CFramePixels(const CFramePixels&) = delete;
  CFramePixels& operator=(const CFramePixels&) = delete;

  // Replaces the contents with a zeroed frame of this format and size. E_INVALIDARG for a size
  // the format cannot take (IsHostFrameSize), E_OUTOFMEMORY; on failure nothing changes.
  HRESULT Allocate(int nPixelFormat, int nWidth, int nHeight);
  void Swap(CFramePixels& other) noexcept;

  int PixelFormat() const { return m_nPixelFormat; }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  bool IsEmpty() const { return m_pbData == nullptr; }

  // Planes as in frame_layout.h (YV12: Y, V, U).
  BYTE* Plane(int nPlane) { return m_pbData.get() + m_layout.aPlanes[nPlane].cbOffset; }
  const BYTE* Plane(int nPlane) const {
    return m_pbData.get() + m_layout.aPlanes[nPlane].cbOffset;
  }
  int Stride(int nPlane) const { return m_layout.aPlanes[nPlane].cbStride; }
  const HostFrameLayout& Layout() const { return m_layout; }

  // Writes the frame into pDest laid out at cbStride in the row order nFlag asks for (CopyTo's
  // contract, frame_layout.h). E_POINTER, E_INVALIDARG for a row length shorter than a row.
  HRESULT WriteTo(BYTE* pDest, int cbStride, int nFlag) const;

 private:
  int m_nPixelFormat = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  HostFrameLayout m_layout = {};
  std::unique_ptr<BYTE[]> m_pbData;
};
