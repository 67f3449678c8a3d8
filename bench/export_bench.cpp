// Audio exports end to end: the filter bound to a tone timeline, one pin per 48 kHz stereo stream
// into counting sinks, through the stand-in's filter graph without a clock. With the reference
// host ("tone") most of the time goes into computing the tone; with the same bytes rendered up
// front ("prerendered") what remains is the filter's own cost.
// One iteration is one whole export of the timeline, timed from Run to the graph's EC_COMPLETE;
// the rewind before it and the Stop after it are outside the timed region (Stop has a counter of
// its own). Every export is checked: each stream whole, in abutting samples, with one
// end-of-stream.
//
// Export mode steps (each worker passes its step gate before every fetch); Playback mode runs
// free. The pair shows what stepping costs. BM_ToneTimelineFetch is the host's share alone, and
// BM_ChunkCopy the one copy per chunk alone, for comparison with the prerendered exports.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "baseclasses/streams.h"
#include "bench/export_rig.h"
#include "quenVantrel.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

const int kTimelineMs = 60000;
// Only a fault gets near it: an export of the timeline takes a fraction of a second.
const DWORD kExportBoundMs = 120000;
const int kChunkMs = 200;   // what the audio pin asks the host for at a time

// A stream's PCM format: 16-bit samples at a rate, in channels.
struct ToneFormat {
  DWORD nRate;
  WORD nChannels;
};
const ToneFormat kStereo48k = {48000, 2};
// 3,200 bytes per chunk: what remains is the filter's fixed cost per chunk.
const ToneFormat kMono8k = {8000, 1};

enum class ExportHost {
  Tone,          // the reference host: every chunk computed when it is asked for
  Prerendered,   // the same bytes rendered once: the host costs next to nothing
};

// One tone of its own per stream, so no two streams carry the same bytes.
HRESULT BuildToneTimeline(CReferenceTimeline* pTimeline, int nStreams, ExportHost eHost,
                          ToneFormat format) {
  for (int i = 0; i < nStreams; ++i) {
    const HRESULT hr = pTimeline->AddToneStream(format.nRate, format.nChannels, 440 + 110 * i);
    if (FAILED(hr)) return hr;
  }
  return eHost == ExportHost::Prerendered ? pTimeline->Prerender() : S_OK;
}

// Arg: the number of audio streams.
void BM_AudioExport(benchmark::State& state, int nBuildMode, ExportHost eHost,
                    ToneFormat format) {
  CComApartment apartment;
  if (FAILED(apartment.Result())) {
    state.SkipWithError("CoInitializeEx failed");
    return;
  }
  const int nStreams = static_cast<int>(state.range(0));
  CReferenceTimeline timeline(kTimelineMs);   // outlives the rig, which binds it
  if (FAILED(BuildToneTimeline(&timeline, nStreams, eHost, format))) {
    state.SkipWithError("building the timeline failed");
    return;
  }
  CExportRig rig;
  std::string what;
  if (FAILED(rig.Build(&timeline, nBuildMode, NULL, nStreams, &what))) {
    state.SkipWithError(what.c_str());
    return;
  }
  const LONGLONG cbPerStream =
      static_cast<LONGLONG>(kTimelineMs) * format.nRate * format.nChannels * 2 / 1000;

  double dExportSeconds = 0;
  double dStopSeconds = 0;
  double dSteadySeconds = 0;   // first chunk's arrival to the last's, stream 0
  LONGLONG cSteadyChunks = 0;
  double dStartupSeconds = 0;  // Run to the first chunk's arrival
  for (auto _ : state) {
    ExportTimes times = {};
    if (FAILED(rig.ExportOnce(cbPerStream, VtMsToRefTime(kTimelineMs), kExportBoundMs, &times,
                              &what))) {
      state.SkipWithError(what.c_str());
      break;
    }
    state.SetIterationTime(times.dRunSeconds);
    dExportSeconds += times.dRunSeconds;
    dStopSeconds += times.dStopSeconds;
    const SinkTally tally = rig.Sink(0)->Tally();
    dSteadySeconds += tally.dLastSeconds - tally.dFirstSeconds;
    cSteadyChunks += tally.nSamples - 1;
    dStartupSeconds += tally.dFirstSeconds - times.dRunAt;
  }
  if (state.iterations() == 0 || dExportSeconds <= 0) return;
  // Plain values over the timed regions: the exports run on the pins' threads, not this one.
  const double dExports = static_cast<double>(state.iterations());
  state.counters["timeline_s_per_s"] = dExports * kTimelineMs / 1000.0 / dExportSeconds;
  state.counters["bytes_per_s"] = benchmark::Counter(
      dExports * static_cast<double>(cbPerStream * nStreams) / dExportSeconds,
      benchmark::Counter::kDefaults, benchmark::Counter::kIs1000);
  state.counters["stop_ms"] = dStopSeconds * 1000.0 / dExports;
  state.counters["startup_ms"] = dStartupSeconds * 1000.0 / dExports;
  // Wall time per 200 ms chunk of one stream in steady state (from its first chunk's arrival to
  // its last's; the streams' pins run side by side).
  if (cSteadyChunks > 0) state.counters["us_per_chunk"] = dSteadySeconds * 1e6 / cSteadyChunks;
}
// Export and Playback next to each other for each host: the difference is the cost of stepping.
BENCHMARK_CAPTURE(BM_AudioExport, Export/tone, static_cast<int>(BuildMode::Export),
                  ExportHost::Tone, kStereo48k)
    ->ArgName("streams")->Arg(1)->Arg(2)->Arg(4)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AudioExport, Playback/tone, static_cast<int>(BuildMode::Playback),
                  ExportHost::Tone, kStereo48k)
    ->ArgName("streams")->Arg(1)->Arg(2)->Arg(4)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AudioExport, Export/prerendered, static_cast<int>(BuildMode::Export),
                  ExportHost::Prerendered, kStereo48k)
    ->ArgName("streams")->Arg(1)->Arg(2)->Arg(4)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AudioExport, Playback/prerendered, static_cast<int>(BuildMode::Playback),
                  ExportHost::Prerendered, kStereo48k)
    ->ArgName("streams")->Arg(1)->Arg(2)->Arg(4)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
// The fixed cost per chunk: 8 kHz mono, prerendered, one stream.
BENCHMARK_CAPTURE(BM_AudioExport, Export/prerendered_8k_mono, static_cast<int>(BuildMode::Export),
                  ExportHost::Prerendered, kMono8k)
    ->ArgName("streams")->Arg(1)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// The host's part of one stream's export, on one thread: every 200 ms chunk of the timeline
// rendered and released, with no filter in between.
void BM_ToneTimelineFetch(benchmark::State& state) {
  CReferenceTimeline timeline(kTimelineMs);
  if (FAILED(timeline.AddToneStream(48000, 2, 440))) {
    state.SkipWithError("building the timeline failed");
    return;
  }
  WAVEFORMATEX wfx = *timeline.Format(0);
  for (auto _ : state) {
    for (int nMs = 0; nMs < kTimelineMs; nMs += kChunkMs) {
      CHostRef<ISourceAudio> chunk;
      if (timeline.GetAudio(0, &wfx, nMs, kChunkMs, &chunk) != S_OK || !chunk) {
        state.SkipWithError("GetAudio failed");
        return;
      }
      benchmark::DoNotOptimize(chunk->GetData());
    }
  }
  state.counters["timeline_s_per_s"] = benchmark::Counter(
      kTimelineMs / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ToneTimelineFetch)->Unit(benchmark::kMillisecond);

// The copy the audio pin makes of every chunk, alone: 200 ms chunks walked through a whole
// stream-minute (so, as in an export, the source is not in the cache) into one second's buffer.
void BM_ChunkCopy(benchmark::State& state) {
  const size_t cbChunk = 48000 * 4 * kChunkMs / 1000;
  const size_t cChunks = kTimelineMs / kChunkMs;
  std::vector<BYTE> source(cbChunk * cChunks, 0x5a);
  std::vector<BYTE> sample(48000 * 4);
  for (auto _ : state) {
    for (size_t i = 0; i < cChunks; ++i) {
      std::memcpy(sample.data(), source.data() + i * cbChunk, cbChunk);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_ChunkCopy)->Unit(benchmark::kMillisecond);

}  // namespace
