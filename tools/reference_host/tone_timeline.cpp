/*
 * Answers audio requests with sine PCM computed from frame numbers, so neighbouring chunks join
 * without a gap. AddToneStream fills the stream list, Prerender can render it into whole-stream
 * buffers, and GetAudio either lends a slice of such a buffer or renders a fresh chunk; both ways
 * the bytes come from RenderTone. Nothing here locks, so streams and renderings must be complete
 * before concurrent GetAudio calls begin. Whoever receives a chunk ends it with Release, while the
 * timeline's own Release deletes nothing.
 */
#include "tools/reference_host/tone_timeline.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

const double kPi = 3.14159265358979323846;
// A quarter of full scale: the peak rounds to 8192, so a sample cannot leave the SHORT range.
const double kAmplitude = 0.25 * 32767.0;

// One chunk of PCM with a single reference: bytes of its own, or bytes lent by a timeline that
// outlives it (a prerendered one outlives the filter it is bound to, and so every chunk).
class CToneChunk final : public ISourceAudio {
 public:
  static CToneChunk* CreateOwned(size_t cb) {
    // A request for zero bytes still allocates one, so GetData has a real address while
    // GetDataSize says 0.
    BYTE* pbData = new (std::nothrow) BYTE[cb > 0 ? cb : 1];
    if (pbData == nullptr) return nullptr;
    CToneChunk* pChunk = new (std::nothrow) CToneChunk(pbData, static_cast<int>(cb), true);
    // With no chunk there is no destructor to free the buffer, so it is freed here.
    if (pChunk == nullptr) delete[] pbData;
    return pChunk;
  }
  static CToneChunk* CreateLent(BYTE* pbData, size_t cb) {
    return new (std::nothrow) CToneChunk(pbData, static_cast<int>(cb), false);
  }

  HRESULT STDMETHODCALLTYPE Reserved0() override { return E_NOTIMPL; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count starts at 1 and nothing in this class raises it, so the first Release deletes the
    // chunk.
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
  CToneChunk(BYTE* pbData, int cbData, bool bOwned)
      : m_pbData(pbData), m_cbData(cbData), m_bOwned(bOwned) {}
  ~CToneChunk() {
    if (m_bOwned) delete[] m_pbData;
  }

  BYTE* const m_pbData;
  const int m_cbData;
  // False for lent bytes, which the destructor leaves to the timeline's m_rendered.
  const bool m_bOwned;
  std::atomic<LONG> m_cRef{1};
};

// Frames of the stream that lie before nMs: whole frames, truncated.
LONGLONG FramesBefore(const WAVEFORMATEX& wfx, LONGLONG nMs) {
  // Multiplies before dividing to keep the fraction to the end: at 44100 Hz, 1 ms gives 44 frames
  // and 10 ms gives 441. The product is 64-bit because at 48000 Hz it would pass 32 bits after
  // about 44 seconds.
  return nMs * static_cast<LONGLONG>(wfx.nSamplesPerSec) / 1000;
}

}  // namespace

CToneTimeline::CToneTimeline(int nDurationMs) : m_nDurationMs(nDurationMs > 0 ? nDurationMs : 0) {}

HRESULT CToneTimeline::AddToneStream(DWORD nSamplesPerSec, WORD nChannels, int nFrequencyHz) {
  // The tone must lie below half the sample rate: at 48000 Hz, 23999 is accepted and 24000
  // refused.
  if (nSamplesPerSec < 1000 || nSamplesPerSec > 384000 || nChannels < 1 || nChannels > 8 ||
      nFrequencyHz <= 0 || static_cast<DWORD>(nFrequencyHz) >= nSamplesPerSec / 2) {
    return E_INVALIDARG;
  }
  ToneStream stream = {};
  stream.wfx.wFormatTag = WAVE_FORMAT_PCM;
  stream.wfx.nChannels = nChannels;
  stream.wfx.nSamplesPerSec = nSamplesPerSec;
  stream.wfx.wBitsPerSample = 16;
  stream.wfx.nBlockAlign = static_cast<WORD>(nChannels * 2);
  stream.wfx.nAvgBytesPerSec = nSamplesPerSec * stream.wfx.nBlockAlign;
  stream.wfx.cbSize = 0;
  stream.nFrequencyHz = nFrequencyHz;
  try {
    // May move the vector's storage, so a pointer from Format holds only until the next stream is
    // added.
    m_streams.push_back(stream);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CToneTimeline::Prerender() {
  // Built aside and swapped in once all streams are rendered: a failed allocation leaves
  // m_rendered as it was.
  std::vector<std::vector<BYTE>> rendered;
  try {
    for (size_t i = 0; i < m_streams.size(); ++i) {
      const WAVEFORMATEX& wfx = m_streams[i].wfx;
      const size_t cFrames = static_cast<size_t>(FramesBefore(wfx, m_nDurationMs));
      rendered.emplace_back(cFrames * wfx.nBlockAlign);
      RenderTone(static_cast<int>(i), 0, rendered.back().data(), cFrames);
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  m_rendered.swap(rendered);
  return S_OK;
}

const WAVEFORMATEX* CToneTimeline::Format(int nStream) const {
  if (nStream < 0 || static_cast<size_t>(nStream) >= m_streams.size()) return nullptr;
  return &m_streams[nStream].wfx;
}

HRESULT CToneTimeline::RenderTone(int nStream, LONGLONG nFirstFrame, BYTE* pDest,
                                  size_t cFrames) const {
  const WAVEFORMATEX* pwfx = Format(nStream);
  if (pwfx == nullptr) return E_INVALIDARG;
  if (pDest == nullptr && cFrames > 0) return E_POINTER;
  const double dStep = 2.0 * kPi * m_streams[nStream].nFrequencyHz / pwfx->nSamplesPerSec;
  for (size_t i = 0; i < cFrames; ++i) {
    // The phase from the frame index alone, so any chunk renders the same bytes as the whole.
    const LONGLONG nFrame = nFirstFrame + static_cast<LONGLONG>(i);
    // The frequency is a whole number of hertz, so the tone repeats after one second of frames.
    // Reducing the index keeps the sine's argument small late in a long timeline: at 48000 Hz,
    // frame 96001 takes the phase of frame 1.
    const LONGLONG nPeriodFrame = nFrame % pwfx->nSamplesPerSec;
    const SHORT nValue = static_cast<SHORT>(std::lround(kAmplitude * std::sin(dStep * nPeriodFrame)));
    for (WORD c = 0; c < pwfx->nChannels; ++c) {
      // Copied bytewise because pDest promises no alignment for a SHORT; each channel gets the
      // same value.
      std::memcpy(pDest, &nValue, sizeof nValue);
      pDest += sizeof nValue;
    }
  }
  return S_OK;
}

ULONG CToneTimeline::Release() { return static_cast<ULONG>(--m_cRef); }

HRESULT CToneTimeline::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // A plain timeline: no stream selection, tracks, time-exact frames or frame queue.
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CToneTimeline::GetStreamCount(int* pnCount) {
  if (pnCount == nullptr) return E_POINTER;
  *pnCount = static_cast<int>(m_streams.size());
  return S_OK;
}

HRESULT CToneTimeline::GetStreamInfo(int nStream, StreamInfo* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  const WAVEFORMATEX* pwfx = Format(nStream);
  if (pwfx == nullptr) return E_INVALIDARG;
  pInfo->nKind = StreamInfo::Audio;
  pInfo->wfx = *pwfx;
  return S_OK;
}

HRESULT CToneTimeline::GetDuration(int* pnMs) {
  if (pnMs == nullptr) return E_POINTER;
  *pnMs = m_nDurationMs;
  return S_OK;
}

HRESULT CToneTimeline::GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                int nDurationMs, ISourceAudio** ppAudio) {
  if (ppAudio == nullptr || pFormat == nullptr) return E_POINTER;
  *ppAudio = nullptr;
  const WAVEFORMATEX* pwfx = Format(nStream);
  if (pwfx == nullptr || nPositionMs < 0 || nDurationMs <= 0) return E_INVALIDARG;
  if (pFormat->nSamplesPerSec != pwfx->nSamplesPerSec || pFormat->nChannels != pwfx->nChannels ||
      pFormat->wBitsPerSample != pwfx->wBitsPerSample) {
    return E_INVALIDARG;   // this host does not resample
  }
  // A timeline of length 0 ends here even for position 0.
  if (nPositionMs >= m_nDurationMs) return VT_E_END_OF_SOURCE;

  // Summed in 64 bits, since position plus duration may exceed an int.
  const LONGLONG nEndMs = static_cast<LONGLONG>(nPositionMs) + nDurationMs;
  // Both ends are converted from absolute times, not the length, so a chunk starts where the one
  // before it stopped. At 44100 Hz, [0, 1) ms gives 44 frames and [9, 10) ms gives 45 (396 to
  // 440). Rates start at 1000 Hz, so a chunk holds at least one frame.
  const LONGLONG nFirst = FramesBefore(*pwfx, nPositionMs);
  const LONGLONG nLast = FramesBefore(*pwfx, nEndMs < m_nDurationMs ? nEndMs : m_nDurationMs);
  const size_t cFrames = static_cast<size_t>(nLast - nFirst);
  const size_t cb = cFrames * pwfx->nBlockAlign;
  CToneChunk* pChunk = nullptr;
  // A stream added after Prerender has an index past m_rendered and is rendered chunk by chunk.
  if (static_cast<size_t>(nStream) < m_rendered.size()) {
    pChunk = CToneChunk::CreateLent(m_rendered[nStream].data() + nFirst * pwfx->nBlockAlign, cb);
  } else {
    pChunk = CToneChunk::CreateOwned(cb);
    if (pChunk != nullptr) RenderTone(nStream, nFirst, pChunk->GetData(), cFrames);
  }
  if (pChunk == nullptr) return E_OUTOFMEMORY;
  *ppAudio = pChunk;
  return S_OK;
}

HRESULT CToneTimeline::GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                     int nWidth, int nHeight) {
  if (ppFrame == nullptr) return E_POINTER;
  *ppFrame = nullptr;
  return E_NOTIMPL;   // an audio-only timeline
}
