// CFrameHost: the benchmarks' video host. One or more video streams of one size and pixel format
// at 25 frames per second, whose every frame is the stream's own picture, prepared once:
// GetVideoFrame hands out the stream's frame and its CopyTo is one plain copy of the prepared
// bytes into the filter's buffer. The host then costs what the copy costs and nothing else, so
// an export through it measures the filter against the same copy done in a plain loop
// (plain_limit.h). Each stream's frame, picture and reference tally are its own: streams share
// no memory that they write, as the streams of a real host need not.
//
// It takes no part in conversion or scaling: SetPixelFormat and Resize accept only the prepared
// format and size (E_NOTIMPL otherwise), and CopyTo only rows at the picture's own length
// (E_INVALIDARG otherwise). The row-order flag is ignored: the picture's content means nothing.
//
// Threads: built on one thread, then read-only but for the reference counts; any worker may
// fetch and copy at once.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

#include "quenVantrel.h"
#include "tools/reference_host/host_object.h"

// The frame length of the host's streams, and its frames per second.
const double kFrameHostFramesPerSecond = 25.0;
const int kFrameHostFrameMs = 40;

class CFrameHost;

class CPreparedFrame final : public CHostResident<ISourceFrame> {
 public:
  CPreparedFrame(CHostReferenceTally* pTally, const CFrameHost* pHost,
                 const std::vector<BYTE>* pPicture)
      : CHostResident(pTally), m_pHost(pHost), m_pPicture(pPicture) {}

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
  const std::vector<BYTE>* const m_pPicture;
};

class CFrameHost final : public CHostResident<ITimelineSource> {
 public:
  // A timeline of nDurationMs holding nStreams streams of nWidth x nHeight pictures in
  // nPixelFormat (a HostPixelFormat code other than RGB24), laid out at its own row length
  // (frame_layout.h). Ready() tells whether every picture was prepared.
  CFrameHost(int nDurationMs, int nWidth, int nHeight, int nPixelFormat, int nStreams = 1);

  bool Ready() const { return m_bReady; }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  int PixelFormat() const { return m_nPixelFormat; }
  int StreamCount() const { return static_cast<int>(m_streams.size()); }
  // The bytes of one picture, as CopyTo writes them.
  size_t PictureBytes() const { return m_cbPicture; }
  // The frames one export of a stream from 0 to the end delivers.
  LONGLONG FramesPerExport() const;
  LONG OutstandingReferences() const;
  // Frames of the stream handed out so far (each fetch before the end).
  LONGLONG FramesHandedOut(int nStream) const {
    return m_streams[static_cast<size_t>(nStream)]->cHandedOut.load(std::memory_order_relaxed);
  }
  // For a graph whose renderer stamps nothing: every fetch of the stream is stamped from now on
  // (BenchSeconds), and the first and the last since the last clear can be read once the
  // worker is stopped. The stamps cost a clock read per fetch, so only such a rig asks.
  void StampFetches(int nStream, bool bStamp) {
    Stream& stream = *m_streams[static_cast<size_t>(nStream)];
    stream.bStamp.store(bStamp, std::memory_order_relaxed);
    stream.dFirstFetch.store(0, std::memory_order_relaxed);
    stream.dLastFetch.store(0, std::memory_order_relaxed);
  }
  double FirstFetch(int nStream) const {
    return m_streams[static_cast<size_t>(nStream)]->dFirstFetch.load(std::memory_order_relaxed);
  }
  double LastFetch(int nStream) const {
    return m_streams[static_cast<size_t>(nStream)]->dLastFetch.load(std::memory_order_relaxed);
  }

  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override;
  HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) override;
  VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) override;
  HRESULT STDMETHODCALLTYPE GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                     int nDurationMs, ISourceAudio** ppAudio) override;
  // The stream's prepared frame with one more reference; VT_E_END_OF_SOURCE from the end on.
  HRESULT STDMETHODCALLTYPE GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                          int nWidth, int nHeight) override;

 private:
  // One stream's own objects, each stream in an allocation of its own.
  struct Stream {
    explicit Stream(const CFrameHost* pHost) : frame(&tally, pHost, &picture) {}
    CHostReferenceTally tally;   // declared before the frame that counts into it
    std::vector<BYTE> picture;
    CPreparedFrame frame;
    std::atomic<LONGLONG> cHandedOut{0};
    // The worker writes them, the benchmark's thread reads them after the Stop that ended it.
    std::atomic<bool> bStamp{false};
    std::atomic<double> dFirstFetch{0};
    std::atomic<double> dLastFetch{0};
  };

  const int m_nDurationMs;
  const int m_nWidth;
  const int m_nHeight;
  const int m_nPixelFormat;
  bool m_bReady = false;
  size_t m_cbPicture = 0;
  CHostReferenceTally m_tally;   // the timeline's own references
  std::vector<std::unique_ptr<Stream>> m_streams;
};
