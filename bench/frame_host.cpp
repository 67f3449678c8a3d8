/*
 * Serves video from pictures filled once at construction, so that a fetch costs little more than a
 * few checks and a reference. The host builds one picture and one frame object per stream;
 * GetVideoFrame hands out that same frame for every position, and the frame's CopyTo copies the
 * picture into the caller's buffer. Size and pixel format are fixed for the host's lifetime, and
 * requests for others are refused, not converted.
 */
#include "bench/frame_host.h"

#include <cstring>
#include <new>

#include "bench/counting_sink.h"
#include "tools/reference_host/frame_layout.h"

HRESULT CPreparedFrame::GetFrameInfo(FrameInfo* pInfo) {
  if (pInfo == NULL) return E_POINTER;
  pInfo->nWidth = m_pHost->Width();
  pInfo->nHeight = m_pHost->Height();
  pInfo->nPixelFormat = m_pHost->PixelFormat();
  return S_OK;
}

// Succeeds only when there is nothing to do; the last two arguments play no part.
HRESULT CPreparedFrame::Resize(int nWidth, int nHeight, int nArg3, int nArg4) {
  return nWidth == m_pHost->Width() && nHeight == m_pHost->Height() ? S_OK : E_NOTIMPL;
}

HRESULT CPreparedFrame::SetPixelFormat(int nPixelFormat) {
  return nPixelFormat == m_pHost->PixelFormat() ? S_OK : E_NOTIMPL;
}

HRESULT CPreparedFrame::CopyTo(BYTE* pDest, int cbStride, int nFlag) {
  if (pDest == NULL) return E_POINTER;
  // The picture is stored with exactly this row size, which is what allows one memcpy for the
  // whole of it. Any other stride would shear the rows. No buffer size is passed, so pDest must
  // have room for the full picture.
  if (cbStride != HostFrameRowBytes(m_pHost->PixelFormat(), m_pHost->Width())) return E_INVALIDARG;
  std::memcpy(pDest, m_pPicture->data(), m_pPicture->size());
  return S_OK;
}

CFrameHost::CFrameHost(int nDurationMs, int nWidth, int nHeight, int nPixelFormat, int nStreams)
    : CHostResident(&m_tally),
      m_nDurationMs(nDurationMs),
      m_nWidth(nWidth),
      m_nHeight(nHeight),
      m_nPixelFormat(nPixelFormat) {
  HostFrameLayout layout;
  // A constructor cannot return an error, so each early return leaves m_bReady unset, and
  // GetVideoFrame then refuses every request.
  if (nPixelFormat == HostPixelFormat::RGB24 || nStreams <= 0 ||
      FAILED(GetHostFrameLayout(nPixelFormat, nWidth, nHeight,
                                HostFrameRowBytes(nPixelFormat, nWidth), &layout))) {
    return;
  }
  m_cbPicture = layout.cbSpan;
  try {
    for (int n = 0; n < nStreams; ++n) {
      // Each stream is allocated on its own, so its address stays the same while the vector grows.
      m_streams.push_back(std::unique_ptr<Stream>(new Stream(this)));
      std::vector<BYTE>& picture = m_streams.back()->picture;
      picture.resize(m_cbPicture);
      // Some texture, so that no layer could treat the picture as a constant.
      for (size_t i = 0; i < picture.size(); ++i) {
        // The value wraps at 256, and the stream number shifts every byte: byte 1 is 7 in stream 0
        // and 8 in stream 1. Byte 4096 of stream 1 is 28672 + 1 + 1, stored as 2.
        picture[i] = static_cast<BYTE>(i * 7 + i / 4096 + n);
      }
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  m_bReady = true;
}

LONGLONG CFrameHost::FramesPerExport() const {
  // Rounds up, so a last, partial frame counts as one. If a frame lasted 40 ms, 1000 ms would give
  // 25 frames and 1001 ms would give 26. The cast comes before the addition to keep the sum from
  // overflowing an int.
  return (static_cast<LONGLONG>(m_nDurationMs) + kFrameHostFrameMs - 1) / kFrameHostFrameMs;
}

LONG CFrameHost::OutstandingReferences() const {
  LONG cReferences = m_tally.Outstanding();
  for (const std::unique_ptr<Stream>& stream : m_streams) cReferences += stream->tally.Outstanding();
  return cReferences;
}

HRESULT CFrameHost::GetStreamCount(int* pnCount) {
  if (pnCount == NULL) return E_POINTER;
  *pnCount = StreamCount();
  return S_OK;
}

HRESULT CFrameHost::GetStreamInfo(int nStream, StreamInfo* pInfo) {
  if (pInfo == NULL) return E_POINTER;
  if (nStream < 0 || nStream >= StreamCount()) return E_INVALIDARG;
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
  // Every stream here is video. *ppAudio is left untouched.
  return E_NOTIMPL;
}

HRESULT CFrameHost::GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                  int nWidth, int nHeight) {
  if (ppFrame == NULL) return E_POINTER;
  *ppFrame = NULL;
  if (nStream < 0 || nStream >= StreamCount() || nWidth != m_nWidth || nHeight != m_nHeight ||
      !Ready()) {
    return E_INVALIDARG;
  }
  // The end is exclusive: with a duration of 60000 ms, 59999 still yields a frame and 60000 does
  // not. Refused and past-the-end requests return before the counter, so cHandedOut covers
  // delivered frames only.
  if (nPositionMs >= m_nDurationMs) return VT_E_END_OF_SOURCE;
  Stream& stream = *m_streams[static_cast<size_t>(nStream)];
  stream.cHandedOut.fetch_add(1, std::memory_order_relaxed);
  if (stream.bStamp.load(std::memory_order_relaxed)) {
    const double dNow = BenchSeconds();
    // Zero stands for "no fetch stamped yet". The test and the store are separate steps, so the
    // first time is reliable only if one thread at a time fetches from a stream.
    if (stream.dFirstFetch.load(std::memory_order_relaxed) == 0) {
      stream.dFirstFetch.store(dNow, std::memory_order_relaxed);
    }
    stream.dLastFetch.store(dNow, std::memory_order_relaxed);
  }
  *ppFrame = stream.frame.AddRef();
  return S_OK;
}
