#include "tools/reference_host/reference_frame.h"

#include <new>

#include "tools/reference_host/time_code_pattern.h"

HRESULT CReferenceFrame::Create(CHostReferenceTally* pTally, REFERENCE_TIME rtTime,
                                int nPixelFormat, int nWidth, int nHeight,
                                ISourceFrame** ppFrame) {
  if (pTally == nullptr || ppFrame == nullptr) return E_POINTER;
  *ppFrame = nullptr;
  if (!IsHostFrameSize(nPixelFormat, nWidth, nHeight)) return E_INVALIDARG;
  if (rtTime < 0 || rtTime > kMaxTimeCode) return E_INVALIDARG;
  CReferenceFrame* pFrame = new (std::nothrow) CReferenceFrame(pTally);
  if (pFrame == nullptr) return E_OUTOFMEMORY;
  pFrame->m_rtTime = rtTime;
  pFrame->m_nPixelFormat = nPixelFormat;
  pFrame->m_nWidth = nWidth;
  pFrame->m_nHeight = nHeight;
  *ppFrame = pFrame;
  return S_OK;
}

HRESULT CReferenceFrame::GetFrameInfo(FrameInfo* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  if (pInfo->cbSize < static_cast<int>(sizeof(FrameInfo))) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_lock);
  pInfo->nWidth = m_nWidth;
  pInfo->nHeight = m_nHeight;
  pInfo->nPixelFormat = m_nPixelFormat;
  return S_OK;
}

HRESULT CReferenceFrame::Resize(int nWidth, int nHeight, int nArg3, int nArg4) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!IsHostFrameSize(m_nPixelFormat, nWidth, nHeight)) return E_INVALIDARG;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  return S_OK;
}

HRESULT CReferenceFrame::SetPixelFormat(int nPixelFormat) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!IsHostFrameSize(nPixelFormat, m_nWidth, m_nHeight)) return E_INVALIDARG;
  m_nPixelFormat = nPixelFormat;
  return S_OK;
}

HRESULT CReferenceFrame::CopyTo(BYTE* pDest, int cbStride, int nFlag) {
  if (pDest == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  // The row length is checked before any conversion, so a refused copy costs nothing.
  if (cbStride < HostFrameRowBytes(m_nPixelFormat, m_nWidth)) return E_INVALIDARG;
  // Straight into the caller's buffer, at its row length and in its row order.
  return DrawTestPicture(m_rtTime, m_nPixelFormat, m_nWidth, m_nHeight, pDest, cbStride, nFlag);
}

HRESULT CReferenceFrame::Convert() {
  // The frame is drawn when it is copied: in the format and at the size chosen by then.
  return S_OK;
}
