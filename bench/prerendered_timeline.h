// CPrerenderedTimeline: the reference host's tone timeline with every stream rendered once, up
// front. Its chunks point into that rendering instead of computing a tone per call, so an export
// from it costs the host next to nothing and what is measured is the filter: the fetch, the one
// copy into the sample, the stamping, the delivery and the hand-overs between the threads.
//
// Everything but the chunks is the tone timeline's own answer, and the chunks are cut at the
// frames the tone timeline cuts at, so an export from either carries the same bytes and times.
//
// Threads: the filter's workers call GetAudio concurrently; everything is read-only after
// Render, and each chunk is its own object.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <atomic>
#include <vector>

#include "quenVantrel.h"
#include "tools/reference_host/tone_timeline.h"

class CPrerenderedTimeline final : public ITimelineSource {
 public:
  // tone must outlive this timeline and have all its streams.
  explicit CPrerenderedTimeline(CToneTimeline& tone) : m_tone(tone) {}

  // Renders every stream whole; call before the timeline is bound. E_OUTOFMEMORY when the
  // rendering does not fit.
  HRESULT Render();

  // ITimelineSource. The host object is owned by whoever built it: Release only counts.
  HRESULT STDMETHODCALLTYPE Reserved0() override { return E_NOTIMPL; }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_cRef); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return m_tone.QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override {
    return m_tone.GetStreamCount(pnCount);
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) override {
    return m_tone.GetStreamInfo(nStream, pInfo);
  }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) override { return m_tone.GetDuration(pnMs); }
  // The tone timeline's chunk, lent from the rendering.
  HRESULT STDMETHODCALLTYPE GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                     int nDurationMs, ISourceAudio** ppAudio) override;
  HRESULT STDMETHODCALLTYPE GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                          int nWidth, int nHeight) override {
    return m_tone.GetVideoFrame(nStream, nPositionMs, ppFrame, nWidth, nHeight);
  }

 private:
  CToneTimeline& m_tone;
  std::vector<std::vector<BYTE>> m_streams;   // each stream whole; filled by Render
  std::atomic<LONG> m_cRef{1};
};
