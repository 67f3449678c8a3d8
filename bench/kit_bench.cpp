// The kit's paths a worker takes for every sample it delivers: a buffer from a committed
// allocator and back, a copy of a video media type (every dynamic format change and every
// GetMediaType hands one out), the signals and gates of the pins' events, and the hand-over
// between two threads through a pair of events (a worker releasing the application thread and
// being released in turn).
#include <benchmark/benchmark.h>

#include <cstring>

#include "baseclasses/streams.h"
#include "bench/kit_paths.h"

namespace {

// One buffer, as every output pin of the filter asks for: GetBuffer never waits here, since the
// only sample is back before the next call, so this is the allocator's own cost per sample.
void BM_AllocatorGetBufferRelease(benchmark::State& state) {
  CComRef<IMemAllocator> pAllocator;
  if (FAILED(CreateOneBufferAllocator(kAudioBufferBytes, &pAllocator))) {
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

// Arg: 1 for manual-reset events (the pins' kind), 0 for auto-reset.
void BM_EventPingPong(benchmark::State& state) {
  CPongThread pong(state.range(0) != 0);
  if (!pong.Create()) {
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

// What the worker pays for each of its per-iteration signals (done, fetch) once the event is
// already set: nobody has reset it since the last iteration.
void BM_SetOnSetEvent(benchmark::State& state) {
  CAMEvent evDone(TRUE);
  evDone.Set();
  for (auto _ : state) evDone.Set();
  if (!evDone.Check()) state.SkipWithError("the event lost its signal");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetOnSetEvent);

// A gate closed and opened again with nobody waiting: what the seek's flush and new segment do
// to the run gate, and PauseStepping and Run to the step gate.
void BM_ResetSetEvent(benchmark::State& state) {
  CAMEvent evGate(TRUE);
  for (auto _ : state) {
    evGate.Reset();
    evGate.Set();
  }
  if (!evGate.Check()) state.SkipWithError("the gate did not open");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResetSetEvent);

}  // namespace
