/*
 * Draws a test picture for a time, converts it to the native format and serves it through the
 * frame interface. The chosen format in m_nPixelFormat may run ahead of the format m_pixels really
 * has, and ConvertLocked closes that gap. Public methods take m_lock before touching either.
 */
#include "tools/reference_host/reference_frame.h"

#include <new>

#include "tools/reference_host/frame_converter.h"
#include "tools/reference_host/time_code_pattern.h"

HRESULT CReferenceFrame::Create(CHostReferenceTally* pTally, REFERENCE_TIME rtTime,
                                int nPixelFormat, int nWidth, int nHeight,
                                ISourceFrame** ppFrame) {
  if (pTally == nullptr || ppFrame == nullptr) return E_POINTER;
  *ppFrame = nullptr;
  if (!IsHostFrameSize(nPixelFormat, nWidth, nHeight)) return E_INVALIDARG;

  // The picture is drawn in RGB32; any other native format is a conversion like the filter's.
  CFramePixels picture;
  HRESULT hr = picture.Allocate(HostPixelFormat::RGB32, nWidth, nHeight);
  if (SUCCEEDED(hr)) hr = RenderTestPicture(rtTime, &picture);
  if (FAILED(hr)) return hr;
  CFramePixels native;
  if (nPixelFormat == HostPixelFormat::RGB32) {
    native.Swap(picture);
  } else {
    hr = native.Allocate(nPixelFormat, nWidth, nHeight);
    if (SUCCEEDED(hr)) hr = ConvertFramePixels(picture, &native);
    if (FAILED(hr)) return hr;
  }

  // The object is made last, so earlier failures never touch the reference tally and need no
  // Release.
  CReferenceFrame* pFrame = new (std::nothrow) CReferenceFrame(pTally);
  if (pFrame == nullptr) return E_OUTOFMEMORY;
  pFrame->m_pixels.Swap(native);
  pFrame->m_nPixelFormat = nPixelFormat;
  *ppFrame = pFrame;
  return S_OK;
}

// The caller must hold m_lock, which is not recursive. Matching pixels return at once, so repeated
// calls cost no further conversion.
HRESULT CReferenceFrame::ConvertLocked(int nWidth, int nHeight) {
  if (m_nPixelFormat == m_pixels.PixelFormat() && nWidth == m_pixels.Width() &&
      nHeight == m_pixels.Height()) {
    return S_OK;
  }
  CFramePixels converted;
  HRESULT hr = converted.Allocate(m_nPixelFormat, nWidth, nHeight);
  // The source is the current pixels, not the original picture, so losses from successive
  // conversions and resizes add up.
  if (SUCCEEDED(hr)) hr = ConvertFramePixels(m_pixels, &converted);
  if (SUCCEEDED(hr)) m_pixels.Swap(converted);
  return hr;
}

HRESULT CReferenceFrame::GetFrameInfo(FrameInfo* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  if (pInfo->cbSize < static_cast<int>(sizeof(FrameInfo))) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_lock);
  // The format reported is the chosen one, even while the stored pixels still await conversion.
  pInfo->nWidth = m_pixels.Width();
  pInfo->nHeight = m_pixels.Height();
  pInfo->nPixelFormat = m_nPixelFormat;
  return S_OK;
}

HRESULT CReferenceFrame::Resize(int nWidth, int nHeight, int nArg3, int nArg4) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The new size is judged against the chosen format: after YV12 is selected, an odd width is
  // refused even if the stored pixels are still RGB32.
  if (!IsHostFrameSize(m_nPixelFormat, nWidth, nHeight)) return E_INVALIDARG;
  return ConvertLocked(nWidth, nHeight);
}

HRESULT CReferenceFrame::SetPixelFormat(int nPixelFormat) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The current size must suit the new format, so a 641-wide RGB32 frame has to be resized before
  // YUY2 can be chosen.
  if (!IsHostFrameSize(nPixelFormat, m_pixels.Width(), m_pixels.Height())) return E_INVALIDARG;
  m_nPixelFormat = nPixelFormat;
  return S_OK;
}

HRESULT CReferenceFrame::CopyTo(BYTE* pDest, int cbStride, int nFlag) {
  if (pDest == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  // The row length is checked before any conversion, so a refused copy costs nothing.
  if (cbStride < HostFrameRowBytes(m_nPixelFormat, m_pixels.Width())) return E_INVALIDARG;
  const HRESULT hr = ConvertLocked(m_pixels.Width(), m_pixels.Height());
  if (FAILED(hr)) return hr;
  // The converted pixels stay in the frame, so a second copy in this format only writes rows.
  return m_pixels.WriteTo(pDest, cbStride, nFlag);
}

HRESULT CReferenceFrame::Convert() {
  std::lock_guard<std::mutex> lock(m_lock);
  return ConvertLocked(m_pixels.Width(), m_pixels.Height());
}
