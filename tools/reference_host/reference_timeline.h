// CReferenceTimeline: the reference host. It implements every interface of the host contract
// (include/quenVantrel.h) with synthetic media whose content says where it belongs, so a host
// team can read here how to feed the filter, and a checker downstream can tell for every sample
// which part of the timeline it carries:
//
//   - a timeline of a given length, whose streams are added before it is bound;
//   - audio streams of 16-bit PCM: a position code that decodes back to each sample's index, or
//     a sine tone (audio_pattern.h);
//   - video streams of any size, frame rate and picture aspect, whose frames show a moving
//     picture with the frame's timeline time coded in its pixels (time_code_pattern.h), in any of
//     the four host pixel formats, at any size and row order the filter asks for
//     (reference_frame.h);
//   - the optional faces, each switched on by ReferenceFaces: IStreamSelect (streams can be
//     deselected), ITrackCollection with its ITrackItem objects, IFrameSourceEx (time-exact
//     fetches, preview and export brackets) and IFrameQueueSource (a frame queue per video
//     stream that hands out every frame of the timeline in order, with its times).
//
// Times: a frame fetched by milliseconds is the frame of the stream's rate nearest to that
// millisecond, as an editing engine maps a millisecond to a frame of its rate: frame
// n = round(ms x 10^4 / L), where L = 10^7 / rate truncated to 100 ns units is the length a
// time-exact fetch steps by, and it carries n x L (never a frame past the timeline's end). So a
// fetch by truncated milliseconds gives the same frame as the time-exact fetch it stands for.
// A frame fetched by time carries that time, a queued frame its start. Queued frame k of a stream at f frames per second starts at
// k x 10^7 / f, truncated (QueuedFrameStart). Fetches at or past the end of the timeline give
// VT_E_END_OF_SOURCE; a success always comes with an object.
//
// References: the timeline, its faces and its track items are owned by whoever built the
// timeline and live as long as it; chunks and frames are made per fetch and deleted by their last
// Release. Every reference handed out is counted (OutstandingReferences). The filter takes none
// on the timeline itself. The timeline must outlive every chunk and frame it handed out.
//
// A host binds it as it would its own engine:
//
//   CReferenceTimeline timeline(60000);                   // one minute; outlives the filter
//   timeline.AddVideoStream({1920, 1080, 29.97, 16, 9, HostPixelFormat::YUY2});
//   timeline.AddPositionCodeStream(48000, 2);
//   timeline.SetFaces({true, false, true, true});         // all but the track collection
//   pControl->SetBuildMode(BuildMode::Export);
//   pControl->SetSource(&timeline);
//   ... downstream, for each video sample: DecodeFrameTime(bytes, ..., &rtTime); for each audio
//   sample: DecodeAudioPosition(wfx, bytes, cb, &llFirstFrame) ...
//   // once the filter is gone: timeline.OutstandingReferences() == 0
//
// Threads: configure (Add..., SelectStream, SetFaces, Prerender) before binding; from then on the
// configuration is read-only and any number of workers may call in at once. The queue positions
// and the bracket counts are atomics; each chunk and frame is its own object.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <atomic>
#include <deque>
#include <vector>

#include "quenVantrel.h"
#include "tools/reference_host/host_object.h"

// A video stream as the host describes it in StreamInfo, and the format its frames are born in.
struct ReferenceVideoFormat {
  int nWidth = 320;
  int nHeight = 240;
  double dFramesPerSecond = 25.0;
  int nAspectX = 0;   // picture aspect; 0, 0 when the stream gives none
  int nAspectY = 0;
  int nPixelFormat = HostPixelFormat::RGB32;   // a HostPixelFormat code
};

// The optional faces the timeline answers in QueryInterface; all off by default.
struct ReferenceFaces {
  bool bStreamSelect = false;
  bool bTrackCollection = false;
  bool bFrameSourceEx = false;
  bool bFrameQueue = false;
};

class CReferenceTimeline;

// A face of the timeline: its QueryInterface reaches the timeline's, so every face reaches every
// other, and its references count with the timeline's.
template <class I>
class CTimelineFace : public CHostResident<I> {
 public:
  CTimelineFace(CReferenceTimeline* pTimeline, CHostReferenceTally* pTally)
      : CHostResident<I>(pTally), m_pTimeline(pTimeline) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

 protected:
  CReferenceTimeline* const m_pTimeline;
};

class CStreamSelectFace final : public CTimelineFace<IStreamSelect> {
 public:
  using CTimelineFace::CTimelineFace;
  // 1 for a selected stream, 0 for a deselected or unknown one.
  int STDMETHODCALLTYPE IsStreamSelected(int nStream) override;
};

class CTrackCollectionFace final : public CTimelineFace<ITrackCollection> {
 public:
  using CTimelineFace::CTimelineFace;
  int STDMETHODCALLTYPE GetCount() override;
  VT_HOST_RESERVED(4)
  // The item with a reference. E_POINTER; E_INVALIDARG for an index out of range.
  HRESULT STDMETHODCALLTYPE GetItem(int nIndex, ITrackItem** ppItem) override;
};

class CFrameSourceExFace final : public CTimelineFace<IFrameSourceEx> {
 public:
  using CTimelineFace::CTimelineFace;
  // Brackets are counted (OpenPreviews, OpenExports); an End without its Begin gives
  // E_UNEXPECTED. BeginExport rewinds every frame queue: an export starts at frame 0.
  HRESULT STDMETHODCALLTYPE BeginPreview(int nArg) override;
  HRESULT STDMETHODCALLTYPE EndPreview(int nArg) override;
  VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetFrameAtTime(int nStream, REFERENCE_TIME rtTime,
                                           ISourceFrame** ppFrame, int nWidth,
                                           int nHeight) override;
  VT_HOST_RESERVED(8)
  HRESULT STDMETHODCALLTYPE BeginExport(int nArg) override;
  HRESULT STDMETHODCALLTYPE EndExport() override;
  // As GetFrameAtTime; the picture aspect is the stream's own and is not used.
  HRESULT STDMETHODCALLTYPE GetExportFrame(int nStream, REFERENCE_TIME rtTime,
                                           ISourceFrame** ppFrame, int nWidth, int nHeight,
                                           int nAspectX, int nAspectY) override;
};

class CFrameQueueFace final : public CTimelineFace<IFrameQueueSource> {
 public:
  using CTimelineFace::CTimelineFace;
  VT_HOST_RESERVED(3) VT_HOST_RESERVED(4) VT_HOST_RESERVED(5)
  // The stream's next queued frame and its start and stop. The second and third arguments (the
  // filter passes -1, -1) are not used. Arguments are checked before the queue moves.
  HRESULT STDMETHODCALLTYPE GetQueuedFrame(int nStream, int nArg2, int nArg3,
                                           ISourceFrame** ppFrame, int nWidth, int nHeight,
                                           REFERENCE_TIME* prtStart,
                                           REFERENCE_TIME* prtStop) override;
};

class CReferenceTrackItem final : public CHostResident<ITrackItem> {
 public:
  CReferenceTrackItem(CHostReferenceTally* pTally, bool bExcluded)
      : CHostResident(pTally), m_bExcluded(bExcluded) {}
  VT_HOST_RESERVED(3) VT_HOST_RESERVED(4) VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  VT_HOST_RESERVED(7) VT_HOST_RESERVED(8) VT_HOST_RESERVED(9) VT_HOST_RESERVED(10)
  VT_HOST_RESERVED(11) VT_HOST_RESERVED(12) VT_HOST_RESERVED(13) VT_HOST_RESERVED(14)
  VT_HOST_RESERVED(15) VT_HOST_RESERVED(16)
  int STDMETHODCALLTYPE IsExcluded() override { return m_bExcluded ? 1 : 0; }

 private:
  const bool m_bExcluded;
};

class CReferenceTimeline final : public CHostResident<ITimelineSource> {
 public:
  explicit CReferenceTimeline(int nDurationMs);   // a negative length counts as 0
  CReferenceTimeline(const CReferenceTimeline&) = delete;
  CReferenceTimeline& operator=(const CReferenceTimeline&) = delete;

  // ---- configuration, before the timeline is bound. Streams are numbered in the order added.

  // 16-bit PCM whose samples code their own position. E_INVALIDARG for a rate or channel count
  // out of range (IsHostAudioFormat).
  HRESULT AddPositionCodeStream(DWORD nSamplesPerSec, WORD nChannels);
  // 16-bit PCM playing a sine of nFrequencyHz (below half the rate).
  HRESULT AddToneStream(DWORD nSamplesPerSec, WORD nChannels, int nFrequencyHz);
  // A quiet tone whose low bits code each sample's position (audio_pattern.h's toned code):
  // what an export sounds like to a listener, checkable as the position code is.
  HRESULT AddTonedCodeStream(DWORD nSamplesPerSec, WORD nChannels);
  // E_INVALIDARG for a size the native format cannot take, a frame rate that is not positive,
  // or a negative aspect.
  HRESULT AddVideoStream(const ReferenceVideoFormat& format);
  // A stream of a kind the filter has no pins for (neither 0 audio nor 1 video).
  HRESULT AddOtherStream(int nKind);
  // Streams are selected when added; the choice shows through IStreamSelect.
  HRESULT SelectStream(int nStream, bool bSelected);
  HRESULT AddTrackItem(bool bExcluded);
  void SetFaces(const ReferenceFaces& faces) { m_faces = faces; }
  // Renders every audio stream whole, once; from then on GetAudio lends pieces of it instead of
  // computing each chunk, so the host costs next to nothing (benchmarks). E_OUTOFMEMORY.
  HRESULT Prerender();

  // ---- what the timeline holds, for checkers of what arrives downstream.

  int DurationMs() const { return m_nDurationMs; }
  int StreamCount() const { return static_cast<int>(m_streams.size()); }
  // The audio stream's format, or NULL for a stream that is not audio.
  const WAVEFORMATEX* Format(int nStream) const;
  // The video stream's format, or NULL for a stream that is not video.
  const ReferenceVideoFormat* VideoFormat(int nStream) const;
  // The audio stream's bytes from frame llFirstFrame on (cFrames whole frames): what GetAudio
  // hands out. E_INVALIDARG for a stream that is not audio.
  HRESULT RenderAudio(int nStream, LONGLONG llFirstFrame, BYTE* pDest, size_t cFrames) const;
  // Where queued frame llFrame of a video stream starts; 0 for a stream that is not video.
  REFERENCE_TIME QueuedFrameStart(int nStream, LONGLONG llFrame) const;

  // ---- the host's bookkeeping.

  // References handed out and not yet released, over every object of this timeline.
  LONG OutstandingReferences() const { return m_tally.Outstanding(); }
  int OpenPreviews() const { return m_cOpenPreviews.load(std::memory_order_acquire); }
  int OpenExports() const { return m_cOpenExports.load(std::memory_order_acquire); }

  // ---- ITimelineSource. QueryInterface answers the faces switched on.

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override;
  // E_INVALIDARG for an unknown stream. Writes the kind and its part of the record only.
  HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) override;
  VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) override;
  // The chunk for [nPositionMs, nPositionMs + nDurationMs), cut at the end of the timeline. The
  // format asked for must be the stream's own: this host does not resample.
  HRESULT STDMETHODCALLTYPE GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                     int nDurationMs, ISourceAudio** ppAudio) override;
  HRESULT STDMETHODCALLTYPE GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                          int nWidth, int nHeight) override;

 private:
  friend class CStreamSelectFace;
  friend class CTrackCollectionFace;
  friend class CFrameSourceExFace;
  friend class CFrameQueueFace;

  enum class AudioSignal { PositionCode, Tone, TonedCode };
  struct Stream {
    int nKind = 0;
    WAVEFORMATEX wfx = {};               // audio
    AudioSignal eSignal = AudioSignal::PositionCode;
    int nFrequencyHz = 0;                // tone
    ReferenceVideoFormat video;          // video
    bool bSelected = true;
    std::atomic<LONGLONG> llNextQueued{0};   // video: the queue's next frame
  };

  const Stream* Find(int nStream, int nKind) const;
  HRESULT AddAudioStream(DWORD nSamplesPerSec, WORD nChannels, AudioSignal eSignal,
                         int nFrequencyHz);
  // The checks and the frame shared by every video fetch: E_POINTER, E_INVALIDARG for a stream
  // that is not video, a negative time or a size its frames cannot take, VT_E_END_OF_SOURCE from
  // the end of the timeline on.
  HRESULT CheckVideoFetch(int nStream, REFERENCE_TIME rtTime, ISourceFrame** ppFrame,
                          int nWidth, int nHeight) const;
  // The time of the frame nearest to nMs (see Times above); nMs x 10^4 for a stream that is
  // not video, a negative time, or a time at or past the end.
  REFERENCE_TIME NearestFrameTime(int nStream, int nMs) const;
  HRESULT FetchFrame(int nStream, REFERENCE_TIME rtTime, ISourceFrame** ppFrame, int nWidth,
                     int nHeight);
  HRESULT FetchQueuedFrame(int nStream, ISourceFrame** ppFrame, int nWidth, int nHeight,
                           REFERENCE_TIME* prtStart, REFERENCE_TIME* prtStop);
  void RewindQueues();
  REFERENCE_TIME EndTime() const { return VtMsToRefTime(m_nDurationMs); }

  const int m_nDurationMs;
  // Declared before every object that counts into it.
  CHostReferenceTally m_tally;
  ReferenceFaces m_faces;                           // set before binding
  std::deque<Stream> m_streams;                     // filled before binding
  std::deque<CReferenceTrackItem> m_trackItems;     // filled before binding
  std::vector<std::vector<BYTE>> m_rendered;        // per stream after Prerender (audio only)
  std::atomic<int> m_cOpenPreviews{0};
  std::atomic<int> m_cOpenExports{0};

  CStreamSelectFace m_streamSelect{this, &m_tally};
  CTrackCollectionFace m_trackCollection{this, &m_tally};
  CFrameSourceExFace m_frameSourceEx{this, &m_tally};
  CFrameQueueFace m_frameQueue{this, &m_tally};
};

template <class I>
HRESULT CTimelineFace<I>::QueryInterface(REFIID riid, void** ppv) {
  return m_pTimeline->QueryInterface(riid, ppv);
}
