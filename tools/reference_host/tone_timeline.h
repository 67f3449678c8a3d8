// CToneTimeline: a small reference host timeline. Each of its audio streams is a 16-bit PCM sine
// tone; the timeline has a fixed length. It is what a host's editing engine looks like from the
// filter's side, with nothing of an editing engine inside, so demos and tools can drive the
// filter without the host application.
//
// Threads: the filter's workers call GetAudio concurrently; the timeline is immutable once the
// streams are added, and each chunk is its own object.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <atomic>
#include <vector>

#include "quenVantrel.h"

class CToneTimeline final : public ITimelineSource {
 public:
  explicit CToneTimeline(int nDurationMs);

  // Adds a 16-bit PCM stream playing a sine tone of nFrequencyHz. Call before the timeline is
  // bound. E_INVALIDARG for a rate, channel count or frequency out of range.
  HRESULT AddToneStream(DWORD nSamplesPerSec, WORD nChannels, int nFrequencyHz);

  // Renders every stream whole, once; from then on GetAudio lends pieces of that rendering
  // instead of computing a tone per chunk, so the host costs next to nothing (benchmarks).
  // Call before the timeline is bound. E_OUTOFMEMORY when the rendering does not fit.
  HRESULT Prerender();

  // Writes the stream's samples from frame nFirstFrame on into pDest (cFrames frames, whole
  // blocks): the bytes GetAudio hands out, for checking what arrives downstream.
  HRESULT RenderTone(int nStream, LONGLONG nFirstFrame, BYTE* pDest, size_t cFrames) const;
  // The stream's format, or NULL for an unknown stream.
  const WAVEFORMATEX* Format(int nStream) const;
  int DurationMs() const { return m_nDurationMs; }

  // ITimelineSource. The host object is owned by whoever built it: Release only counts.
  HRESULT STDMETHODCALLTYPE Reserved0() override { return E_NOTIMPL; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override;
  HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) override;
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) override;
  // The chunk for [nPositionMs, nPositionMs + nDurationMs), cut at the end of the timeline;
  // VT_E_END_OF_SOURCE from the end on. The format asked for must be the stream's own.
  HRESULT STDMETHODCALLTYPE GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                     int nDurationMs, ISourceAudio** ppAudio) override;
  HRESULT STDMETHODCALLTYPE GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                          int nWidth, int nHeight) override;

 private:
  struct ToneStream {
    WAVEFORMATEX wfx;
    int nFrequencyHz;
  };

  const int m_nDurationMs;
  std::vector<ToneStream> m_streams;   // filled before binding, read-only afterwards
  std::vector<std::vector<BYTE>> m_rendered;   // per stream after Prerender; read-only then
  std::atomic<LONG> m_cRef{1};
};
