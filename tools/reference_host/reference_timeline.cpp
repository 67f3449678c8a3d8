/*
 * Answers the filter's requests for streams, audio and video from synthetic media that is computed
 * on demand. Streams and track items are first collected in deques; fetches then look a stream up
 * by number and kind, check the arguments, and return a counted chunk or frame. Audio positions
 * become sample frame numbers, and video positions become 100 ns times that end up in a
 * CReferenceFrame. The faces hold no state of their own: they forward to the timeline, which owns
 * the queue counters and the bracket counts. Configuration takes no lock, so it has to be finished
 * before workers call in.
 */
#include "tools/reference_host/reference_timeline.h"

#include <cmath>
#include <new>

#include "baseclasses/exception_wall.h"
#include "tools/reference_host/audio_pattern.h"
#include "tools/reference_host/frame_layout.h"
#include "tools/reference_host/reference_frame.h"
#include "tools/reference_host/time_code_pattern.h"

namespace {

// One chunk of PCM: bytes of its own, or bytes lent by a prerendered timeline, which outlives
// every chunk it hands out.
class CAudioChunk final : public CHostObject<ISourceAudio> {
 public:
  // Allocates at least one byte, so an empty chunk still has a pointer to give. The bytes are not
  // initialised here; GetAudio renders into them before it hands the chunk out.
  static CAudioChunk* CreateOwned(CHostReferenceTally* pTally, size_t cb) {
    BYTE* pbData = new (std::nothrow) BYTE[cb > 0 ? cb : 1];
    if (pbData == nullptr) return nullptr;
    CAudioChunk* pChunk = new (std::nothrow) CAudioChunk(pTally, pbData, cb, true);
    // No chunk exists to own the buffer in this case, so it has to be freed here.
    if (pChunk == nullptr) delete[] pbData;
    return pChunk;
  }
  // Nothing is copied: the chunk points into m_rendered, and its destructor leaves those bytes
  // alone.
  static CAudioChunk* CreateLent(CHostReferenceTally* pTally, BYTE* pbData, size_t cb) {
    return new (std::nothrow) CAudioChunk(pTally, pbData, cb, false);
  }

  BYTE* STDMETHODCALLTYPE GetData() override { return m_pbData; }
  VT_HOST_RESERVED(4)
  int STDMETHODCALLTYPE GetDataSize() override { return m_cbData; }

 private:
  CAudioChunk(CHostReferenceTally* pTally, BYTE* pbData, size_t cbData, bool bOwned)
      : CHostObject(pTally), m_pbData(pbData), m_cbData(static_cast<int>(cbData)),
        m_bOwned(bOwned) {}
  ~CAudioChunk() override {
    if (m_bOwned) delete[] m_pbData;
  }

  BYTE* const m_pbData;
  const int m_cbData;
  const bool m_bOwned;
};

// Whole frames of the stream that lie before llMs.
LONGLONG FramesBefore(const WAVEFORMATEX& wfx, LONGLONG llMs) {
  // Multiplies in 64 bits before dividing, and truncates: 15 ms at 44100 Hz is 661.5, so 661
  // frames. GetAudio takes both ends of a chunk from here, so adjoining requests meet without gap
  // or overlap: [0, 15) ends before frame 661 and [15, 30) starts at it.
  return llMs * static_cast<LONGLONG>(wfx.nSamplesPerSec) / 1000;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Configuration.

CReferenceTimeline::CReferenceTimeline(int nDurationMs)
    : CHostResident(&m_tally), m_nDurationMs(nDurationMs > 0 ? nDurationMs : 0) {}

HRESULT CReferenceTimeline::AddAudioStream(DWORD nSamplesPerSec, WORD nChannels,
                                           AudioSignal eSignal, int nFrequencyHz) {
  const WAVEFORMATEX wfx = MakePcmFormat(nSamplesPerSec, nChannels, 16);
  // Checked before the deque grows, so a refused format uses up no stream number.
  if (!IsHostAudioFormat(wfx)) return E_INVALIDARG;
  return CallBehindWall([&] {
    // Built in place because a Stream holds an atomic and cannot be copied or moved. A deque also
    // leaves earlier elements where they are when it grows, so pointers from Find, Format and
    // VideoFormat stay valid.
    Stream& stream = m_streams.emplace_back();
    stream.nKind = StreamInfo::Audio;
    stream.wfx = wfx;
    stream.eSignal = eSignal;
    stream.nFrequencyHz = nFrequencyHz;
    return S_OK;
  });
}

HRESULT CReferenceTimeline::AddPositionCodeStream(DWORD nSamplesPerSec, WORD nChannels) {
  // The frequency 0 is a filler: RenderAudio reads the field for AudioSignal::Tone alone.
  return AddAudioStream(nSamplesPerSec, nChannels, AudioSignal::PositionCode, 0);
}

HRESULT CReferenceTimeline::AddTonedCodeStream(DWORD nSamplesPerSec, WORD nChannels) {
  return AddAudioStream(nSamplesPerSec, nChannels, AudioSignal::TonedCode, 0);
}

HRESULT CReferenceTimeline::AddToneStream(DWORD nSamplesPerSec, WORD nChannels,
                                          int nFrequencyHz) {
  // The limit itself is refused: at 44100 Hz a tone of 22049 Hz passes and 22050 Hz does not.
  if (nFrequencyHz <= 0 || static_cast<DWORD>(nFrequencyHz) >= nSamplesPerSec / 2) {
    return E_INVALIDARG;
  }
  return AddAudioStream(nSamplesPerSec, nChannels, AudioSignal::Tone, nFrequencyHz);
}

HRESULT CReferenceTimeline::AddVideoStream(const ReferenceVideoFormat& format) {
  // The rate must be finite and above zero because NearestFrameTime and QueuedFrameStart divide by
  // it. An aspect of 0, 0 passes, meaning the stream gives none.
  if (!IsHostFrameSize(format.nPixelFormat, format.nWidth, format.nHeight) ||
      !std::isfinite(format.dFramesPerSecond) || format.dFramesPerSecond <= 0.0 ||
      format.nAspectX < 0 || format.nAspectY < 0) {
    return E_INVALIDARG;
  }
  return CallBehindWall([&] {
    Stream& stream = m_streams.emplace_back();
    stream.nKind = StreamInfo::Video;
    stream.video = format;
    return S_OK;
  });
}

HRESULT CReferenceTimeline::AddOtherStream(int nKind) {
  // Audio and video are refused because their streams need a format, which this call does not
  // take.
  if (nKind == StreamInfo::Audio || nKind == StreamInfo::Video) return E_INVALIDARG;
  return CallBehindWall([&] {
    m_streams.emplace_back().nKind = nKind;
    return S_OK;
  });
}

HRESULT CReferenceTimeline::SelectStream(int nStream, bool bSelected) {
  if (nStream < 0 || nStream >= StreamCount()) return E_INVALIDARG;
  m_streams[nStream].bSelected = bSelected;
  return S_OK;
}

HRESULT CReferenceTimeline::AddTrackItem(bool bExcluded) {
  return CallBehindWall([&] {
    // Built in place, as a resident object cannot be copied, and kept in a deque so that its
    // address holds while pointers to it are out.
    m_trackItems.emplace_back(&m_tally, bExcluded);
    return S_OK;
  });
}

HRESULT CReferenceTimeline::Prerender() {
  return CallBehindWall([&] {
    // One entry per stream, with an empty one for streams that are not audio, so the index remains
    // the stream number.
    std::vector<std::vector<BYTE>> rendered(m_streams.size());
    for (int i = 0; i < StreamCount(); ++i) {
      const WAVEFORMATEX* pwfx = Format(i);
      if (pwfx == nullptr) continue;
      const size_t cFrames = static_cast<size_t>(FramesBefore(*pwfx, m_nDurationMs));
      // One minute of 48000 Hz 16-bit stereo is 2,880,000 frames of 4 bytes, so 11,520,000 bytes.
      rendered[i].resize(cFrames * pwfx->nBlockAlign);
      RenderAudio(i, 0, rendered[i].data(), cFrames);
    }
    // Swapped in once all streams are rendered, so an exception on the way leaves the former
    // state. The swap also drops the bytes of an earlier Prerender, so do not call it again while
    // lent chunks are out.
    m_rendered.swap(rendered);
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------------
// What the timeline holds.

const CReferenceTimeline::Stream* CReferenceTimeline::Find(int nStream, int nKind) const {
  // Index and kind are tested together, so callers get NULL both for an unknown stream and for one
  // of another kind.
  if (nStream < 0 || nStream >= StreamCount() || m_streams[nStream].nKind != nKind) {
    return nullptr;
  }
  return &m_streams[nStream];
}

const WAVEFORMATEX* CReferenceTimeline::Format(int nStream) const {
  const Stream* pStream = Find(nStream, StreamInfo::Audio);
  return pStream != nullptr ? &pStream->wfx : nullptr;
}

const ReferenceVideoFormat* CReferenceTimeline::VideoFormat(int nStream) const {
  const Stream* pStream = Find(nStream, StreamInfo::Video);
  return pStream != nullptr ? &pStream->video : nullptr;
}

// Keeps no position between calls: the first frame is passed in, so chunks can be rendered in any
// order and by several workers at once.
HRESULT CReferenceTimeline::RenderAudio(int nStream, LONGLONG llFirstFrame, BYTE* pDest,
                                        size_t cFrames) const {
  const Stream* pStream = Find(nStream, StreamInfo::Audio);
  if (pStream == nullptr || llFirstFrame < 0) return E_INVALIDARG;
  // NULL is accepted for zero frames, which Prerender may pass for a timeline of length 0.
  if (pDest == nullptr && cFrames > 0) return E_POINTER;
  switch (pStream->eSignal) {
    case AudioSignal::Tone:
      RenderTone(pStream->wfx, pStream->nFrequencyHz, llFirstFrame, pDest, cFrames);
      break;
    case AudioSignal::TonedCode:
      RenderTonedCode(pStream->wfx, llFirstFrame, pDest, cFrames);
      break;
    case AudioSignal::PositionCode:
      RenderPositionCode(pStream->wfx, llFirstFrame, pDest, cFrames);
      break;
  }
  return S_OK;
}

REFERENCE_TIME CReferenceTimeline::QueuedFrameStart(int nStream, LONGLONG llFrame) const {
  const Stream* pStream = Find(nStream, StreamInfo::Video);
  if (pStream == nullptr) return 0;
  // Computed from the frame number instead of adding up a truncated length, so the error does not
  // grow: at 30 frames per second frame 3 starts at 1,000,000, where three lengths of 333,333
  // would give 999,999.
  return static_cast<REFERENCE_TIME>(static_cast<double>(llFrame) * 10000000.0 /
                                     pStream->video.dFramesPerSecond);
}

// ---------------------------------------------------------------------------------------------
// ITimelineSource.

HRESULT CReferenceTimeline::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // A face that is switched off matches no branch, so *ppv stays NULL and the caller gets
  // E_NOINTERFACE, as for an unknown id.
  if (IsEqualGUID(riid, IID_ITimelineSource)) {
    *ppv = AddRef();
  } else if (IsEqualGUID(riid, IID_IStreamSelect) && m_faces.bStreamSelect) {
    *ppv = m_streamSelect.AddRef();
  } else if (IsEqualGUID(riid, IID_ITrackCollection) && m_faces.bTrackCollection) {
    *ppv = m_trackCollection.AddRef();
  } else if (IsEqualGUID(riid, IID_IFrameSourceEx) && m_faces.bFrameSourceEx) {
    *ppv = m_frameSourceEx.AddRef();
  } else if (IsEqualGUID(riid, IID_IFrameQueueSource) && m_faces.bFrameQueue) {
    *ppv = m_frameQueue.AddRef();
  }
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT CReferenceTimeline::GetStreamCount(int* pnCount) {
  if (pnCount == nullptr) return E_POINTER;
  *pnCount = StreamCount();
  return S_OK;
}

HRESULT CReferenceTimeline::GetStreamInfo(int nStream, StreamInfo* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  if (nStream < 0 || nStream >= StreamCount()) return E_INVALIDARG;
  const Stream& stream = m_streams[nStream];
  pInfo->nKind = stream.nKind;
  if (stream.nKind == StreamInfo::Audio) {
    pInfo->wfx = stream.wfx;
  } else if (stream.nKind == StreamInfo::Video) {
    // The native pixel format is not written here; a fetched frame reports it through
    // GetFrameInfo.
    pInfo->video.nWidth = stream.video.nWidth;
    pInfo->video.nHeight = stream.video.nHeight;
    pInfo->video.nAspectX = stream.video.nAspectX;
    pInfo->video.nAspectY = stream.video.nAspectY;
    pInfo->video.dFramesPerSecond = stream.video.dFramesPerSecond;
  }
  return S_OK;
}

HRESULT CReferenceTimeline::GetDuration(int* pnMs) {
  if (pnMs == nullptr) return E_POINTER;
  *pnMs = m_nDurationMs;
  return S_OK;
}

HRESULT CReferenceTimeline::GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                     int nDurationMs, ISourceAudio** ppAudio) {
  if (ppAudio == nullptr || pFormat == nullptr) return E_POINTER;
  *ppAudio = nullptr;
  const WAVEFORMATEX* pwfx = Format(nStream);
  if (pwfx == nullptr || nPositionMs < 0 || nDurationMs <= 0) return E_INVALIDARG;
  if (pFormat->wFormatTag != pwfx->wFormatTag || pFormat->nSamplesPerSec != pwfx->nSamplesPerSec ||
      pFormat->nChannels != pwfx->nChannels || pFormat->wBitsPerSample != pwfx->wBitsPerSample) {
    return E_INVALIDARG;
  }
  // Tested after the arguments, so a bad request past the end gives E_INVALIDARG and not the end
  // of the source.
  if (nPositionMs >= m_nDurationMs) return VT_E_END_OF_SOURCE;

  // Added in 64 bits, since two large int values could overflow.
  const LONGLONG llEndMs = static_cast<LONGLONG>(nPositionMs) + nDurationMs;
  const LONGLONG llFirst = FramesBefore(*pwfx, nPositionMs);
  // On a 1000 ms timeline at 48000 Hz, a request for 20 ms at 990 is cut to 1000: frames 47520 up
  // to 48000, so 480 frames.
  const LONGLONG llLast = FramesBefore(*pwfx, llEndMs < m_nDurationMs ? llEndMs : m_nDurationMs);
  const size_t cFrames = static_cast<size_t>(llLast - llFirst);
  const size_t cb = cFrames * pwfx->nBlockAlign;
  CAudioChunk* pChunk = nullptr;
  // Before Prerender the vector is empty and this fails for all streams; a stream added after it
  // also falls through to rendering.
  if (static_cast<size_t>(nStream) < m_rendered.size()) {
    BYTE* pbFirst = m_rendered[nStream].data() + llFirst * pwfx->nBlockAlign;
    pChunk = CAudioChunk::CreateLent(&m_tally, pbFirst, cb);
  } else {
    pChunk = CAudioChunk::CreateOwned(&m_tally, cb);
    if (pChunk != nullptr) RenderAudio(nStream, llFirst, pChunk->GetData(), cFrames);
  }
  if (pChunk == nullptr) return E_OUTOFMEMORY;
  *ppAudio = pChunk;
  return S_OK;
}

HRESULT CReferenceTimeline::GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                          int nWidth, int nHeight) {
  return FetchFrame(nStream, NearestFrameTime(nStream, nPositionMs), ppFrame, nWidth, nHeight);
}

REFERENCE_TIME CReferenceTimeline::NearestFrameTime(int nStream, int nMs) const {
  const REFERENCE_TIME rtMs = VtMsToRefTime(nMs);
  const Stream* pStream = Find(nStream, StreamInfo::Video);
  // Not a video stream, or a time before the start: FetchFrame refuses it as it is.
  if (pStream == nullptr || rtMs < 0) return rtMs;
  // The frame length a time-exact fetch steps by: 10^7 / rate, truncated to 100 ns units.
  const REFERENCE_TIME rtFrame =
      static_cast<REFERENCE_TIME>(1000.0 / pStream->video.dFramesPerSecond * 10000.0);
  // A rate above 10^7 truncates the frame length to 0, which the division below cannot take.
  if (rtFrame <= 0) return rtMs;
  // Adding half a length rounds to the nearest frame. At 30 frames per second, 66 ms is (660,000 +
  // 166,666) / 333,333 = 2, giving 666,666. At 25 on a 1000 ms timeline, 999 ms rounds to frame 25
  // at 10,000,000, which is the end, so the next step goes back to frame 24.
  LONGLONG llFrame = (rtMs + rtFrame / 2) / rtFrame;
  // A millisecond inside the timeline never maps to a frame past its end.
  if (rtMs < EndTime() && llFrame > 0 && llFrame * rtFrame >= EndTime()) --llFrame;
  // A time past the end is returned unrounded so that the fetch reports the end. On a 1010 ms
  // timeline at 25 frames per second, 1010 ms would otherwise round back to frame 25 at 10,000,000
  // and succeed.
  return rtMs < EndTime() ? llFrame * rtFrame : rtMs;
}

HRESULT CReferenceTimeline::CheckVideoFetch(int nStream, REFERENCE_TIME rtTime,
                                            ISourceFrame** ppFrame, int nWidth,
                                            int nHeight) const {
  if (ppFrame == nullptr) return E_POINTER;
  *ppFrame = nullptr;
  const Stream* pStream = Find(nStream, StreamInfo::Video);
  if (pStream == nullptr || rtTime < 0 ||
      !IsHostFrameSize(pStream->video.nPixelFormat, nWidth, nHeight)) {
    return E_INVALIDARG;
  }
  return rtTime < EndTime() ? S_OK : VT_E_END_OF_SOURCE;
}

HRESULT CReferenceTimeline::FetchFrame(int nStream, REFERENCE_TIME rtTime, ISourceFrame** ppFrame,
                                       int nWidth, int nHeight) {
  const HRESULT hr = CheckVideoFetch(nStream, rtTime, ppFrame, nWidth, nHeight);
  if (hr != S_OK) return hr;
  return CReferenceFrame::Create(&m_tally, rtTime, m_streams[nStream].video.nPixelFormat, nWidth,
                                 nHeight, ppFrame);
}

// The stop time is the next frame's start, so consecutive frames meet exactly; the last one may
// stop after the timeline's end. Both times are written on success alone.
HRESULT CReferenceTimeline::FetchQueuedFrame(int nStream, ISourceFrame** ppFrame, int nWidth,
                                             int nHeight, REFERENCE_TIME* prtStart,
                                             REFERENCE_TIME* prtStop) {
  if (prtStart == nullptr || prtStop == nullptr) return E_POINTER;
  // Time 0 is used because the frame's own time is unknown until it is claimed.
  HRESULT hr = CheckVideoFetch(nStream, 0, ppFrame, nWidth, nHeight);
  if (FAILED(hr)) return hr;

  // Claim the next frame; a frame past the end is not claimed, so the queue stays at the end.
  std::atomic<LONGLONG>& llNext = m_streams[nStream].llNextQueued;
  LONGLONG llFrame = llNext.load(std::memory_order_relaxed);
  REFERENCE_TIME rtStart = 0;
  // When another worker moves the counter first, the exchange reloads llFrame and the start is
  // computed again: if two workers read 5, one takes 5 and the other goes on to 6. Relaxed order
  // is enough, as the counter publishes no other data.
  do {
    rtStart = QueuedFrameStart(nStream, llFrame);
    if (rtStart >= EndTime()) return VT_E_END_OF_SOURCE;
  } while (!llNext.compare_exchange_weak(llFrame, llFrame + 1, std::memory_order_relaxed));

  hr = CReferenceFrame::Create(&m_tally, rtStart, m_streams[nStream].video.nPixelFormat, nWidth,
                               nHeight, ppFrame);
  if (FAILED(hr)) {
    // Out of memory: hand the frame back unless another worker has claimed the next one since.
    LONGLONG llClaimed = llFrame + 1;
    // Strong, since there is no retry. If frame 7 fails after another worker took 8, the counter
    // is 9 and stays there; setting it back to 7 would hand out 8 twice.
    llNext.compare_exchange_strong(llClaimed, llFrame, std::memory_order_relaxed);
    return hr;
  }
  *prtStart = rtStart;
  *prtStop = QueuedFrameStart(nStream, llFrame + 1);
  return S_OK;
}

void CReferenceTimeline::RewindQueues() {
  for (Stream& stream : m_streams) stream.llNextQueued.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// The faces.

int CStreamSelectFace::IsStreamSelected(int nStream) {
  if (nStream < 0 || nStream >= m_pTimeline->StreamCount()) return 0;
  return m_pTimeline->m_streams[nStream].bSelected ? 1 : 0;
}

int CTrackCollectionFace::GetCount() { return static_cast<int>(m_pTimeline->m_trackItems.size()); }

HRESULT CTrackCollectionFace::GetItem(int nIndex, ITrackItem** ppItem) {
  if (ppItem == nullptr) return E_POINTER;
  *ppItem = nullptr;
  if (nIndex < 0 || nIndex >= GetCount()) return E_INVALIDARG;
  *ppItem = m_pTimeline->m_trackItems[nIndex].AddRef();
  return S_OK;
}

namespace {

// Closes one bracket of a kind; E_UNEXPECTED when none is open.
HRESULT CloseBracket(std::atomic<int>& cOpen) {
  // A plain decrement could go below zero. With one bracket open and two callers closing, the
  // loser reloads 0 and gets E_UNEXPECTED.
  int c = cOpen.load(std::memory_order_relaxed);
  do {
    if (c <= 0) return E_UNEXPECTED;
  } while (!cOpen.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel));
  return S_OK;
}

}  // namespace

HRESULT CFrameSourceExFace::BeginPreview(int nArg) {
  m_pTimeline->m_cOpenPreviews.fetch_add(1, std::memory_order_acq_rel);
  return S_OK;
}

HRESULT CFrameSourceExFace::EndPreview(int nArg) {
  return CloseBracket(m_pTimeline->m_cOpenPreviews);
}

HRESULT CFrameSourceExFace::GetFrameAtTime(int nStream, REFERENCE_TIME rtTime,
                                           ISourceFrame** ppFrame, int nWidth, int nHeight) {
  // The time is passed on unrounded, unlike a fetch by milliseconds, so the frame carries exactly
  // what was asked for.
  return m_pTimeline->FetchFrame(nStream, rtTime, ppFrame, nWidth, nHeight);
}

HRESULT CFrameSourceExFace::BeginExport(int nArg) {
  // Happens on each call, even when another export bracket is already open.
  m_pTimeline->RewindQueues();
  m_pTimeline->m_cOpenExports.fetch_add(1, std::memory_order_acq_rel);
  return S_OK;
}

HRESULT CFrameSourceExFace::EndExport() { return CloseBracket(m_pTimeline->m_cOpenExports); }

HRESULT CFrameSourceExFace::GetExportFrame(int nStream, REFERENCE_TIME rtTime,
                                           ISourceFrame** ppFrame, int nWidth, int nHeight,
                                           int nAspectX, int nAspectY) {
  return m_pTimeline->FetchFrame(nStream, rtTime, ppFrame, nWidth, nHeight);
}

HRESULT CFrameQueueFace::GetQueuedFrame(int nStream, int nArg2, int nArg3,
                                        ISourceFrame** ppFrame, int nWidth, int nHeight,
                                        REFERENCE_TIME* prtStart, REFERENCE_TIME* prtStop) {
  // Needs no open bracket: the queue goes on from where the last claim left it until BeginExport
  // rewinds it.
  return m_pTimeline->FetchQueuedFrame(nStream, ppFrame, nWidth, nHeight, prtStart, prtStop);
}
