/*
 * Renders each tone stream once into its own byte vector, then answers audio requests with small
 * counted objects that point into those vectors. A request is checked, turned from milliseconds
 * into a frame range, and lent without copying a sample. Render has to finish before the first
 * GetAudio, and running it again would leave earlier chunks pointing at freed bytes.
 */
#include "bench/prerendered_timeline.h"

#include <new>

namespace {

// A chunk that lends a piece of the timeline's rendering; the timeline outlives every chunk it
// hands out, since it outlives the filter it is bound to.
class CLentChunk final : public ISourceAudio {
 public:
  CLentChunk(BYTE* pbData, int cbData) : m_pbData(pbData), m_cbData(cbData) {}

  HRESULT STDMETHODCALLTYPE Reserved0() override { return E_NOTIMPL; }
  // Nothing here raises the count, so the creator's single reference is the only one; the result
  // is kept in a local because the object may be gone by the return.
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG cRef = --m_cRef;
    if (cRef == 0) delete this;
    return static_cast<ULONG>(cRef);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  BYTE* STDMETHODCALLTYPE GetData() override { return m_pbData; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  int STDMETHODCALLTYPE GetDataSize() override { return m_cbData; }

 private:
  ~CLentChunk() = default;

  BYTE* const m_pbData;
  const int m_cbData;
  std::atomic<LONG> m_cRef{1};
};

// Frames before nMs, truncated: where the tone timeline cuts its chunks.
LONGLONG FramesBefore(const WAVEFORMATEX& wfx, LONGLONG nMs) {
  // At 44100 Hz, 25 ms gives 1102 frames (1102.5 cut) and 50 ms gives 2205. A chunk ends on the
  // same cut its successor starts from, so neighbours leave no gap or overlap.
  return nMs * static_cast<LONGLONG>(wfx.nSamplesPerSec) / 1000;
}

}  // namespace

HRESULT CPrerenderedTimeline::Render() {
  m_streams.clear();
  try {
    for (int i = 0; m_tone.Format(i) != nullptr; ++i) {
      const WAVEFORMATEX& wfx = *m_tone.Format(i);
      const size_t cFrames = static_cast<size_t>(FramesBefore(wfx, m_tone.DurationMs()));
      std::vector<BYTE> bytes(cFrames * wfx.nBlockAlign);
      const HRESULT hr = m_tone.RenderTone(i, 0, bytes.data(), cFrames);
      if (FAILED(hr)) return hr;
      m_streams.push_back(std::move(bytes));
    }
  } catch (...) {
    m_streams.clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The tone timeline checks the request; only a chunk it would hand out is lent from here.
HRESULT CPrerenderedTimeline::GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                       int nDurationMs, ISourceAudio** ppAudio) {
  if (ppAudio == nullptr || pFormat == nullptr) return E_POINTER;
  *ppAudio = nullptr;
  const WAVEFORMATEX* pwfx = m_tone.Format(nStream);
  // The size check also refuses streams that Render has not stored.
  if (pwfx == nullptr || static_cast<size_t>(nStream) >= m_streams.size() || nPositionMs < 0 ||
      nDurationMs <= 0) {
    return E_INVALIDARG;
  }
  if (pFormat->nSamplesPerSec != pwfx->nSamplesPerSec || pFormat->nChannels != pwfx->nChannels ||
      pFormat->wBitsPerSample != pwfx->wBitsPerSample) {
    return E_INVALIDARG;
  }
  const int nTimelineMs = m_tone.DurationMs();
  if (nPositionMs >= nTimelineMs) return VT_E_END_OF_SOURCE;

  // Widened first, since the sum of two large int values could overflow.
  const LONGLONG nEndMs = static_cast<LONGLONG>(nPositionMs) + nDurationMs;
  const LONGLONG nFirst = FramesBefore(*pwfx, nPositionMs);
  // The last chunk is cut short at the timeline's end: with 1000 ms at 48000 Hz, a request for 40
  // ms at 990 covers frames 47520 to 48000, so 480 frames.
  const LONGLONG nLast = FramesBefore(*pwfx, nEndMs < nTimelineMs ? nEndMs : nTimelineMs);
  BYTE* pbFirst = m_streams[nStream].data() + nFirst * pwfx->nBlockAlign;
  CLentChunk* pChunk =
      new (std::nothrow) CLentChunk(pbFirst, static_cast<int>((nLast - nFirst) * pwfx->nBlockAlign));
  if (pChunk == nullptr) return E_OUTOFMEMORY;
  *ppAudio = pChunk;
  return S_OK;
}
