// A host timeline source whose every answer comes from the fuzzer's input: the stream count and
// the result of each query, the bytes of every StreamInfo record, the stream selection, the
// duration, the track collection and its items, and how QueryInterface answers for each
// optional face (absent, present, or success with no object).
//
// The source itself belongs to the harness (the filter takes no reference on it, so a Release
// of it is a fault); every face and item it hands out is a heap object that deletes itself at
// its last Release, so a reference the filter keeps is a leak and one it drops twice a use after
// free. The filter asks only for streams and items inside the counts it was given; a question
// outside them ends the run.
#pragma once

#include "fuzz/fuzz_support.h"
#include "quenVantrel.h"

namespace vt_fuzz {

class CFuzzedTimeline final : public ITimelineSource {
 public:
  explicit CFuzzedTimeline(FuzzedDataProvider& in) : m_in(in) {}
  CFuzzedTimeline(const CFuzzedTimeline&) = delete;
  CFuzzedTimeline& operator=(const CFuzzedTimeline&) = delete;

  HRESULT STDMETHODCALLTYPE Reserved0() override { return E_NOTIMPL; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override;
  HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) override;
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) override;
  // Only the workers fetch; the targets start none, so a fetch is the end of the source.
  HRESULT STDMETHODCALLTYPE GetAudio(int, WAVEFORMATEX*, int, int, ISourceAudio**) override {
    return VT_E_END_OF_SOURCE;
  }
  HRESULT STDMETHODCALLTYPE GetVideoFrame(int, int, ISourceFrame**, int, int) override {
    return VT_E_END_OF_SOURCE;
  }

  // The faces' bodies.
  int IsStreamSelected(int nStream);
  int TrackItemCount();
  HRESULT GetTrackItem(int nIndex, ITrackItem** ppItem);
  int IsExcluded() { return m_in.ConsumeIntegralInRange<int>(-1, 2); }

 private:
  FuzzedDataProvider& m_in;
  int m_nStreams = 0;  // the count last reported
  int m_nItems = 0;    // the item count last reported
};

}  // namespace vt_fuzz
