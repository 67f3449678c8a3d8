// The kit's paths a worker takes for every sample it delivers: a buffer from a committed
// allocator and back, a copy of a video media type (every dynamic format change and every
// GetMediaType hands one out), and the hand-over between two threads through a pair of events
// (a worker releasing the application thread and being released in turn).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

#include "baseclasses/streams.h"

namespace {

// One second of 48 kHz 16-bit stereo: the audio pin's buffer for the streams the export
// benchmarks run.
const LONG kAudioBufferBytes = 192000;

// One buffer, as every output pin of the filter asks for: GetBuffer never waits here, since the
// only sample is back before the next call, so this is the allocator's own cost per sample.
void BM_AllocatorGetBufferRelease(benchmark::State& state) {
  HRESULT hr = S_OK;
  CUnknown* pUnknown = CMemAllocator::CreateInstance(NULL, &hr);
  CComRef<IMemAllocator> pAllocator;
  if (pUnknown == NULL || FAILED(hr) ||
      FAILED(pUnknown->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                   reinterpret_cast<void**>(&pAllocator)))) {
    delete pUnknown;
    state.SkipWithError("creating the allocator failed");
    return;
  }
  ALLOCATOR_PROPERTIES request = {1, kAudioBufferBytes, 1, 0};
  ALLOCATOR_PROPERTIES actual = {};
  if (FAILED(pAllocator->SetProperties(&request, &actual)) || actual.cBuffers != 1 ||
      FAILED(pAllocator->Commit())) {
    state.SkipWithError("setting up the allocator failed");
    return;
  }

  for (auto _ : state) {
    IMediaSample* pSample = NULL;
    if (pAllocator->GetBuffer(&pSample, NULL, NULL, 0) != S_OK || pSample == NULL) {
      state.SkipWithError("GetBuffer failed");
      break;
    }
    pSample->Release();
  }
  state.SetItemsProcessed(state.iterations());
  pAllocator->Decommit();
}
BENCHMARK(BM_AllocatorGetBufferRelease);

// A full-HD YV12 type in VIDEOINFOHEADER2, as the video pins offer it.
void BuildVideoInfo2Type(CMediaType* pmt) {
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(&MEDIASUBTYPE_YV12);
  pmt->SetFormatType(&FORMAT_VideoInfo2);
  pmt->SetSampleSize(1920 * 1080 * 3 / 2);
  VIDEOINFOHEADER2* pvih = reinterpret_cast<VIDEOINFOHEADER2*>(
      pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
  if (pvih == NULL) return;
  std::memset(pvih, 0, sizeof *pvih);
  pvih->AvgTimePerFrame = 400000;
  pvih->dwPictAspectRatioX = 16;
  pvih->dwPictAspectRatioY = 9;
  pvih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  pvih->bmiHeader.biWidth = 1920;
  pvih->bmiHeader.biHeight = 1080;
  pvih->bmiHeader.biPlanes = 1;
  pvih->bmiHeader.biBitCount = 12;
  pvih->bmiHeader.biCompression = MAKEFOURCC('Y', 'V', '1', '2');
  pvih->bmiHeader.biSizeImage = 1920 * 1080 * 3 / 2;
}

void BM_CreateDeleteMediaTypeVideoInfo2(benchmark::State& state) {
  CMediaType mt;
  BuildVideoInfo2Type(&mt);
  if (mt.FormatLength() != sizeof(VIDEOINFOHEADER2)) {
    state.SkipWithError("building the type failed");
    return;
  }
  for (auto _ : state) {
    AM_MEDIA_TYPE* pCopy = CreateMediaType(&mt);
    if (pCopy == NULL || pCopy->cbFormat != sizeof(VIDEOINFOHEADER2)) {
      DeleteMediaType(pCopy);
      state.SkipWithError("CreateMediaType failed");
      break;
    }
    benchmark::DoNotOptimize(pCopy->pbFormat);
    DeleteMediaType(pCopy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateDeleteMediaTypeVideoInfo2);

// The other side of a ping-pong: waits for the ping, answers with the pong, until told to leave.
// With manual-reset events, as the pins' four are, each side resets the event it woke on before
// it answers, so no signal is lost or seen twice.
class CPongThread : public CAMThread {
 public:
  explicit CPongThread(BOOL bManualReset)
      : m_bManualReset(bManualReset), m_evPing(bManualReset), m_evPong(bManualReset), m_bExit(FALSE) {}
  ~CPongThread() override { Leave(); }

  BOOL Ready() const { return m_evPing != NULL && m_evPong != NULL; }

  // One round trip from the benchmark's thread.
  BOOL PingPong() {
    m_evPing.Set();
    if (!m_evPong.Wait(kRoundTripBoundMs)) return FALSE;
    if (m_bManualReset) m_evPong.Reset();
    return TRUE;
  }

  void Leave() {
    if (!ThreadExists()) return;
    m_bExit.store(TRUE);   // before the ping that wakes the thread to see it
    m_evPing.Set();
    Close();
  }

  DWORD ThreadProc() override {
    for (;;) {
      m_evPing.Wait();
      if (m_bManualReset) m_evPing.Reset();
      if (m_bExit.load()) return 0;
      m_evPong.Set();
    }
  }

 private:
  // Only a fault gets near it; the round trips themselves take microseconds.
  static const DWORD kRoundTripBoundMs = 10000;

  const BOOL m_bManualReset;
  CAMEvent m_evPing;
  CAMEvent m_evPong;
  std::atomic<BOOL> m_bExit;
};

// Arg: 1 for manual-reset events (the pins' kind), 0 for auto-reset.
void BM_EventPingPong(benchmark::State& state) {
  CPongThread pong(state.range(0) != 0);
  if (!pong.Ready() || !pong.Create()) {
    state.SkipWithError("starting the other thread failed");
    return;
  }
  for (auto _ : state) {
    if (!pong.PingPong()) {
      state.SkipWithError("the other thread did not answer");
      break;
    }
  }
  pong.Leave();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventPingPong)->ArgName("manual")->Arg(1)->Arg(0)->UseRealTime();

// What a stepping worker pays at its open step gate before every fetch: a wait on a
// manual-reset event that is already set.
void BM_OpenGateWait(benchmark::State& state) {
  CAMEvent evGate(TRUE);
  evGate.Set();
  for (auto _ : state) {
    if (!evGate.Wait(0)) {
      state.SkipWithError("the open gate did not pass");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenGateWait);

}  // namespace
