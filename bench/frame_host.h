// CFrameHost: the benchmarks' video host. One video stream of a fixed size and pixel format at
// 25 frames per second, whose every frame is the same picture, prepared once: GetVideoFrame hands
// out that frame and its CopyTo is one plain copy of the prepared bytes into the filter's
// buffer. The host then costs what the copy costs and nothing else, so an export through it
// measures the filter against the same copy done in a plain loop (PlainCopyLoop).
//
// It takes no part in conversion or scaling: SetPixelFormat and Resize accept only the prepared
// format and size (E_NOTIMPL otherwise), and CopyTo only rows at the picture's own length
// (E_INVALIDARG otherwise). The row-order flag is ignored: the picture's content means nothing.
//
// Threads: built on one thread, then read-only; any worker may fetch and copy at once.
#pragma once

#include <windows.h>

#include <vector>

#include "quenVantrel.h"
#include "tools/reference_host/host_object.h"

// The frame length of the host's streams, and its frames per second.
const double kFrameHostFramesPerSecond = 25.0;
const int kFrameHostFrameMs = 40;

class CFrameHost;

class CPreparedFrame final : public CHostResident<ISourceFrame> {
 public:
  CPreparedFrame(CHostReferenceTally* pTally, const CFrameHost* pHost)
      : CHostResident(pTally), m_pHost(pHost) {}

  HRESULT STDMETHODCALLTYPE GetFrameInfo(FrameInfo* pInfo) override;
  VT_HOST_RESERVED(4) VT_HOST_RESERVED(5) VT_HOST_RESERVED(6) VT_HOST_RESERVED(7)
  HRESULT STDMETHODCALLTYPE Resize(int nWidth, int nHeight, int nArg3, int nArg4) override;
  HRESULT STDMETHODCALLTYPE SetPixelFormat(int nPixelFormat) override;
  VT_HOST_RESERVED(10) VT_HOST_RESERVED(11) VT_HOST_RESERVED(12) VT_HOST_RESERVED(13)
  VT_HOST_RESERVED(14)
  HRESULT STDMETHODCALLTYPE CopyTo(BYTE* pDest, int cbStride, int nFlag) override;
  VT_HOST_RESERVED(16) VT_HOST_RESERVED(17)
  HRESULT STDMETHODCALLTYPE Convert() override { return S_OK; }

 private:
  const CFrameHost* const m_pHost;
};

class CFrameHost final : public CHostResident<ITimelineSource> {
 public:
  // A timeline of nDurationMs holding one stream of nWidth x nHeight pictures in nPixelFormat
  // (a HostPixelFormat code other than RGB24), laid out at its own row length
  // (frame_layout.h). Ready() tells whether the picture was prepared.
  CFrameHost(int nDurationMs, int nWidth, int nHeight, int nPixelFormat);

  bool Ready() const { return !m_picture.empty(); }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  int PixelFormat() const { return m_nPixelFormat; }
  const std::vector<BYTE>& Picture() const { return m_picture; }
  // The frames one export from 0 to the end delivers.
  LONGLONG FramesPerExport() const;
  LONG OutstandingReferences() const { return m_tally.Outstanding(); }

  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override;
  HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) override;
  VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) override;
  HRESULT STDMETHODCALLTYPE GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                     int nDurationMs, ISourceAudio** ppAudio) override;
  // The prepared frame with one more reference; VT_E_END_OF_SOURCE from the end on.
  HRESULT STDMETHODCALLTYPE GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                          int nWidth, int nHeight) override;

 private:
  const int m_nDurationMs;
  const int m_nWidth;
  const int m_nHeight;
  const int m_nPixelFormat;
  CHostReferenceTally m_tally;   // declared before the objects that count into it
  std::vector<BYTE> m_picture;
  CPreparedFrame m_frame{&m_tally, this};
};

// The limit an export through CFrameHost is measured against: the same memory work with no
// filter, per frame the export form's black fill (YV12 only) and the copy of the prepared
// picture into a buffer of the size the video pin asks for (5 bytes per pixel).
class CPlainCopyLoop {
 public:
  explicit CPlainCopyLoop(const CFrameHost& host);
  // cFrames fills and copies; false when the buffer could not be had.
  bool Run(LONGLONG cFrames);

 private:
  const CFrameHost& m_host;
  std::vector<BYTE> m_buffer;
};
