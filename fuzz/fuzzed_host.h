// A host timeline source whose every answer comes from the fuzzer's input: the stream count and
// the result of each query, the bytes of every StreamInfo record, the stream selection, the
// duration, the track collection and its items, how QueryInterface answers for each optional
// face (absent, present, or success with no object), and every video fetch (GetVideoFrame and
// the fetches of IFrameSourceEx and IFrameQueueSource): the end, a failure, success with no
// frame, a frame handed out with a failure, or a frame, with any queue times.
//
// A frame is a host object with a state of its own: a size (mostly the one asked, sometimes any
// other) and a pixel format (mostly one of the four, sometimes any code). Each of its answers
// comes from the input: GetFrameInfo, Resize, SetPixelFormat, Convert and CopyTo may fail, and a
// failing GetFrameInfo may still have scribbled a plausible size and format into the record. It
// never lies in success: a size or format it reports is the one it has, a Resize or
// SetPixelFormat that succeeds has taken effect, and CopyTo writes the frame as it stands, at the
// row length given, laid out as the host contract says (tools/reference_host/frame_layout.h),
// refusing only what it cannot lay out. So a write past a sample is the filter's doing: it
// copied a frame it had not brought to its own size and format.
//
// The source itself belongs to the harness (the filter takes no reference on it, so a Release
// of it is a fault); every face and item it hands out is a heap object that deletes itself at
// its last Release, so a reference the filter keeps is a leak and one it drops twice a use after
// free. The filter asks only for streams and items inside the counts it was given; a question
// outside them ends the run.
#pragma once

#include "fuzz/fuzz_support.h"
#include "quenVantrel.h"
#include "tools/reference_host/host_object.h"

namespace vt_fuzz {

// The last frame copy the host made since its last fetch: where, of what, and whether CopyTo
// reported success.
struct FrameCopy {
  const BYTE* pDest = NULL;
  int nPixelFormat = 0;
  int nWidth = 0;
  int nHeight = 0;
  size_t cbSpan = 0;  // from pDest to the end of the last row written
  BOOL bSucceeded = FALSE;
};

class CFuzzedTimeline final : public CHostInterface<ITimelineSource> {
 public:
  explicit CFuzzedTimeline(FuzzedDataProvider& in) : m_in(in) {}
  CFuzzedTimeline(const CFuzzedTimeline&) = delete;
  CFuzzedTimeline& operator=(const CFuzzedTimeline&) = delete;

  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override;
  HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) override;
  VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) override;
  // The audio pins' deliveries are fuzzed with the chunk itself: an audio fetch is the end.
  HRESULT STDMETHODCALLTYPE GetAudio(int, WAVEFORMATEX*, int, int, ISourceAudio**) override {
    return VT_E_END_OF_SOURCE;
  }
  HRESULT STDMETHODCALLTYPE GetVideoFrame(int, int, ISourceFrame** ppFrame, int nWidth,
                                          int nHeight) override {
    return FetchFrame(ppFrame, nWidth, nHeight);
  }

  // The faces' bodies.
  int IsStreamSelected(int nStream);
  int TrackItemCount();
  HRESULT GetTrackItem(int nIndex, ITrackItem** ppItem);
  int IsExcluded() { return m_in.ConsumeIntegralInRange<int>(-1, 2); }
  // Every video fetch: the answer and the frame (asked at nWidth x nHeight) from the input.
  HRESULT FetchFrame(ISourceFrame** ppFrame, int nWidth, int nHeight);
  // A result of a call whose answer is not needed (the preview and export brackets).
  HRESULT AnswerCall() { return PickResult(m_in); }

  // What the frames wrote last; the ledger starts afresh at every fetch.
  const FrameCopy& LastCopy() const { return m_lastCopy; }
  void RecordCopy(const FrameCopy& copy) { m_lastCopy = copy; }
  FuzzedDataProvider& Input() { return m_in; }
  // What the faces, items and frames handed out count into.
  CHostReferenceTally* Tally() { return &m_tally; }

 private:
  FuzzedDataProvider& m_in;
  CHostReferenceTally m_tally;
  int m_nStreams = 0;  // the count last reported
  int m_nItems = 0;    // the item count last reported
  FrameCopy m_lastCopy;
};

}  // namespace vt_fuzz
