#include "bench/frame_host.h"

#include <cstring>
#include <new>

#include "tools/reference_host/frame_layout.h"

HRESULT CPreparedFrame::GetFrameInfo(FrameInfo* pInfo) {
  if (pInfo == NULL) return E_POINTER;
  pInfo->nWidth = m_pHost->Width();
  pInfo->nHeight = m_pHost->Height();
  pInfo->nPixelFormat = m_pHost->PixelFormat();
  return S_OK;
}

HRESULT CPreparedFrame::Resize(int nWidth, int nHeight, int nArg3, int nArg4) {
  return nWidth == m_pHost->Width() && nHeight == m_pHost->Height() ? S_OK : E_NOTIMPL;
}

HRESULT CPreparedFrame::SetPixelFormat(int nPixelFormat) {
  return nPixelFormat == m_pHost->PixelFormat() ? S_OK : E_NOTIMPL;
}

HRESULT CPreparedFrame::CopyTo(BYTE* pDest, int cbStride, int nFlag) {
  if (pDest == NULL) return E_POINTER;
  if (cbStride != HostFrameRowBytes(m_pHost->PixelFormat(), m_pHost->Width())) return E_INVALIDARG;
  const std::vector<BYTE>& picture = m_pHost->Picture();
  std::memcpy(pDest, picture.data(), picture.size());
  return S_OK;
}

CFrameHost::CFrameHost(int nDurationMs, int nWidth, int nHeight, int nPixelFormat)
    : CHostResident(&m_tally),
      m_nDurationMs(nDurationMs),
      m_nWidth(nWidth),
      m_nHeight(nHeight),
      m_nPixelFormat(nPixelFormat) {
  HostFrameLayout layout;
  if (nPixelFormat == HostPixelFormat::RGB24 ||
      FAILED(GetHostFrameLayout(nPixelFormat, nWidth, nHeight,
                                HostFrameRowBytes(nPixelFormat, nWidth), &layout))) {
    return;
  }
  try {
    m_picture.resize(layout.cbSpan);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Some texture, so that no layer could treat the picture as a constant.
  for (size_t i = 0; i < m_picture.size(); ++i) m_picture[i] = static_cast<BYTE>(i * 7 + i / 4096);
}

LONGLONG CFrameHost::FramesPerExport() const {
  return (static_cast<LONGLONG>(m_nDurationMs) + kFrameHostFrameMs - 1) / kFrameHostFrameMs;
}

HRESULT CFrameHost::GetStreamCount(int* pnCount) {
  if (pnCount == NULL) return E_POINTER;
  *pnCount = 1;
  return S_OK;
}

HRESULT CFrameHost::GetStreamInfo(int nStream, StreamInfo* pInfo) {
  if (pInfo == NULL) return E_POINTER;
  if (nStream != 0) return E_INVALIDARG;
  pInfo->nKind = StreamInfo::Video;
  pInfo->video.nWidth = m_nWidth;
  pInfo->video.nHeight = m_nHeight;
  pInfo->video.dFramesPerSecond = kFrameHostFramesPerSecond;
  return S_OK;
}

HRESULT CFrameHost::GetDuration(int* pnMs) {
  if (pnMs == NULL) return E_POINTER;
  *pnMs = m_nDurationMs;
  return S_OK;
}

HRESULT CFrameHost::GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs, int nDurationMs,
                             ISourceAudio** ppAudio) {
  return E_NOTIMPL;
}

HRESULT CFrameHost::GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                  int nWidth, int nHeight) {
  if (ppFrame == NULL) return E_POINTER;
  *ppFrame = NULL;
  if (nStream != 0 || nWidth != m_nWidth || nHeight != m_nHeight || !Ready()) return E_INVALIDARG;
  if (nPositionMs >= m_nDurationMs) return VT_E_END_OF_SOURCE;
  *ppFrame = m_frame.AddRef();
  return S_OK;
}

CPlainCopyLoop::CPlainCopyLoop(const CFrameHost& host) : m_host(host) {}

bool CPlainCopyLoop::Run(LONGLONG cFrames) {
  const size_t cbBuffer = static_cast<size_t>(5) * m_host.Width() * m_host.Height();
  if (m_buffer.size() != cbBuffer) {
    try {
      m_buffer.assign(cbBuffer, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const std::vector<BYTE>& picture = m_host.Picture();
  const size_t cbLuma = static_cast<size_t>(m_host.Width()) * m_host.Height();
  BYTE* const pBuffer = m_buffer.data();
  for (LONGLONG i = 0; i < cFrames; ++i) {
    if (m_host.PixelFormat() == HostPixelFormat::YV12) {
      std::memset(pBuffer, 16, cbLuma);
      std::memset(pBuffer + cbLuma, 128, cbLuma / 2);
      // The compiler must not drop a fill that the copy overwrites: the filter's is not dropped.
      asm volatile("" : : "r"(pBuffer) : "memory");
    }
    std::memcpy(pBuffer, picture.data(), picture.size());
    asm volatile("" : : "r"(pBuffer) : "memory");
  }
  return true;
}
