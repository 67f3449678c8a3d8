// Video through the filter end to end, with the benchmarks' frame host (frame_host.h: every
// CopyTo one plain copy of a prepared picture) and a counting sink, in the platform's filter
// graph without a clock:
//
//   - BM_VideoExport: frames per second of an Export-mode export at 1080p and 2160p in YV12 (the
//     export form's black fill before every copy), YUY2 and RGB32, against the same memory work
//     in a plain loop (CPlainCopyLoop) measured in the same run: vs_limit is the ratio.
//     Frames per second are steady-state figures, from the first sample's arrival to the last's:
//     an export's start (the worker's thread, the allocator's fresh buffer) is startup_ms.
//   - BM_VideoSampleCost: the fixed cost per sample, 100,000 frames of 16x16 per export, with
//     the process's memory before and after each export; the *_discarding_sink rows with a trace
//     sink registered that takes every record (Verbose: one per fetch and one per sample) and
//     drops it.
//   - BM_SeekToFirstSample: from SetPositions during playback to the arrival of the first sample
//     of the new segment.
#include <benchmark/benchmark.h>

#include <string>

#include "baseclasses/streams.h"
#include "bench/counting_sink.h"
#include "bench/discarding_trace_sink.h"
#include "bench/export_rig.h"
#include "bench/frame_host.h"
#include "bench/process_memory.h"
#include "quenVantrel.h"

namespace {

const int kExportTimelineMs = 2000;   // 50 frames per export
// Only a fault gets near it.
const DWORD kExportBoundMs = 120000;
const int kSmallFrames = 100000;
const DWORD kSeekBoundMs = 5000;

struct VideoFormat {
  const GUID* pSubtype;
  int nPixelFormat;
};
const VideoFormat kYV12 = {&MEDIASUBTYPE_YV12, HostPixelFormat::YV12};
const VideoFormat kYUY2 = {&MEDIASUBTYPE_YUY2, HostPixelFormat::YUY2};
const VideoFormat kRGB32 = {&MEDIASUBTYPE_RGB32, HostPixelFormat::RGB32};

// The frame host bound to the filter in a graph, one video pin into one counting sink.
class CVideoRig {
 public:
  CVideoRig(int nDurationMs, int nWidth, int nHeight, const VideoFormat& format)
      : m_host(nDurationMs, nWidth, nHeight, format.nPixelFormat), m_format(format) {}

  // Empty on success, else what failed.
  std::string Build(int nBuildMode) {
    if (FAILED(m_apartment.Result())) return "CoInitializeEx failed";
    if (!m_host.Ready()) return "preparing the picture failed";
    std::string what;
    m_rig.Build(&m_host, nBuildMode, m_format.pSubtype, 1, &what);
    return what;
  }

  // One export of the whole timeline, checked. Empty on success, else what failed.
  std::string ExportOnce(ExportTimes* pTimes) {
    const LONGLONG cFrames = m_host.FramesPerExport();
    const LONGLONG cbFrame = static_cast<LONGLONG>(m_host.Picture().size());
    const REFERENCE_TIME rtEnd = cFrames * (10000000 / static_cast<LONGLONG>(
                                                          kFrameHostFramesPerSecond));
    std::string what;
    m_rig.ExportOnce(cFrames * cbFrame, rtEnd, kExportBoundMs, pTimes, &what);
    return what;
  }

  const CFrameHost& Host() const { return m_host; }
  CExportRig& Rig() { return m_rig; }

 private:
  // Declared in this order: COM first, the host before the filter bound to it.
  CComApartment m_apartment;
  CFrameHost m_host;
  const VideoFormat m_format;
  CExportRig m_rig;
};

// Frames and seconds between the first and the last sample's arrival, over many exports.
struct SteadyRate {
  LONGLONG cFrames = 0;
  double dSeconds = 0;

  void Add(const SinkTally& tally) {
    if (tally.nSamples < 2) return;
    cFrames += tally.nSamples - 1;
    dSeconds += tally.dLastSeconds - tally.dFirstSeconds;
  }
  double PerSecond() const { return dSeconds > 0 ? cFrames / dSeconds : 0; }
};

// Args: width, height.
void BM_VideoExport(benchmark::State& state, VideoFormat format) {
  CVideoRig rig(kExportTimelineMs, static_cast<int>(state.range(0)),
                static_cast<int>(state.range(1)), format);
  std::string what = rig.Build(BuildMode::Export);
  if (!what.empty()) {
    state.SkipWithError(what.c_str());
    return;
  }
  // The limit runs after every export, as many fills and copies as the export made in steady
  // state, so that both see the machine as it is at the time; its first fill and copy warm
  // the buffer, as the export's first frame (outside the steady state) warms the sample's.
  CPlainCopyLoop limit(rig.Host());
  if (!limit.Run(1)) {
    state.SkipWithError("the limit loop's buffer could not be had");
    return;
  }
  SteadyRate steady;
  double dLimitSeconds = 0;
  double dStartupSeconds = 0;
  for (auto _ : state) {
    ExportTimes times = {};
    what = rig.ExportOnce(&times);
    if (!what.empty()) {
      state.SkipWithError(what.c_str());
      break;
    }
    state.SetIterationTime(times.dRunSeconds);
    const SinkTally tally = rig.Rig().Sink(0)->Tally();
    steady.Add(tally);
    dStartupSeconds += tally.dFirstSeconds - times.dRunAt;
    const double dLimitStart = BenchSeconds();
    limit.Run(tally.nSamples - 1);
    dLimitSeconds += BenchSeconds() - dLimitStart;
  }
  if (state.iterations() == 0 || steady.cFrames == 0 || dLimitSeconds <= 0) return;
  const double dLimitFps = steady.cFrames / dLimitSeconds;

  state.counters["fps"] = steady.PerSecond();
  state.counters["limit_fps"] = dLimitFps;
  state.counters["vs_limit"] = steady.PerSecond() / dLimitFps;
  state.counters["startup_ms"] = dStartupSeconds * 1000.0 / state.iterations();
}
BENCHMARK_CAPTURE(BM_VideoExport, YV12, kYV12)
    ->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoExport, YUY2, kYUY2)
    ->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoExport, RGB32, kRGB32)
    ->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// 100,000 frames of 16x16 YV12 per export: what remains per sample is the filter's own work
// (fetch, buffer, stamping, delivery, events) and the sink's count. The memory rows: resident
// and peak at the end, and how much the resident set grew over the last export.
void BM_VideoSampleCost(benchmark::State& state, int nBuildMode, int nTraceLevel) {
  CDiscardingTraceSink trace;  // outlives the rig's filter
  CVideoRig rig(kSmallFrames * kFrameHostFrameMs, 16, 16, kYV12);
  std::string what = rig.Build(nBuildMode);
  CComRef<IQuenVantrelDiagnostics> pDiagnostics;
  if (what.empty() && nTraceLevel != VtTraceLevel::Off) {
    rig.Rig().Filter()->QueryInterface(IID_IQuenVantrelDiagnostics,
                                       reinterpret_cast<void**>(&pDiagnostics));
    if (!pDiagnostics ||
        FAILED(pDiagnostics->SetTraceSink(&trace, nTraceLevel, VT_TRACE_ALL_CATEGORIES))) {
      what = "registering the trace sink failed";
    }
  }
  if (!what.empty()) {
    state.SkipWithError(what.c_str());
    return;
  }
  SteadyRate steady;
  ProcessMemory before = {}, after = {};
  BOOL bMemory = TRUE;
  for (auto _ : state) {
    bMemory = QueryProcessMemory(&before) && bMemory;
    ExportTimes times = {};
    what = rig.ExportOnce(&times);
    if (!what.empty()) {
      state.SkipWithError(what.c_str());
      break;
    }
    bMemory = QueryProcessMemory(&after) && bMemory;
    state.SetIterationTime(times.dRunSeconds);
    steady.Add(rig.Rig().Sink(0)->Tally());
  }
  if (state.iterations() == 0 || steady.cFrames == 0) return;
  state.counters["us_per_sample"] = 1e6 / steady.PerSecond();
  if (pDiagnostics) {
    LONGLONG llDropped = 0;
    pDiagnostics->GetTraceDropped(&llDropped);
    const double dSamples = static_cast<double>(state.iterations()) * kSmallFrames;
    state.counters["records_per_sample"] = static_cast<double>(trace.Records()) / dSamples;
    state.counters["dropped_per_sample"] = static_cast<double>(llDropped) / dSamples;
  }
  if (bMemory) {
    state.counters["rss_kb"] = static_cast<double>(after.cbResident / 1024);
    state.counters["peak_kb"] = static_cast<double>(after.cbPeak / 1024);
    state.counters["growth_kb"] =
        static_cast<double>((after.cbResident - before.cbResident) / 1024);
  }
}
BENCHMARK_CAPTURE(BM_VideoSampleCost, Export, static_cast<int>(BuildMode::Export),
                  static_cast<int>(VtTraceLevel::Off))
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoSampleCost, Playback, static_cast<int>(BuildMode::Playback),
                  static_cast<int>(VtTraceLevel::Off))
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoSampleCost, Export_discarding_sink,
                  static_cast<int>(BuildMode::Export), static_cast<int>(VtTraceLevel::Verbose))
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoSampleCost, Playback_discarding_sink,
                  static_cast<int>(BuildMode::Playback), static_cast<int>(VtTraceLevel::Verbose))
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// Playback of a very long timeline, running free; each iteration seeks to another position and
// waits for the first sample of the new segment (the one that starts at 0).
// seek_call_us: the part of it spent inside SetPositions. Args: width, height.
void BM_SeekToFirstSample(benchmark::State& state) {
  // Far longer than the iterations go: the worker is never at the end of the source.
  const int kLongTimelineMs = 1000000000;
  CVideoRig rig(kLongTimelineMs, static_cast<int>(state.range(0)),
                static_cast<int>(state.range(1)), kYV12);
  std::string what = rig.Build(BuildMode::Playback);
  if (!what.empty()) {
    state.SkipWithError(what.c_str());
    return;
  }
  CExportRig& graph = rig.Rig();
  CCountingSink* pSink = graph.Sink(0);
  // The run's first sample starts at 0 as well, and so does an untimed seek's after it: from
  // then on a sample that starts at 0 is the timed seek's.
  pSink->ArmForSegmentStart();
  if (FAILED(graph.Run()) || pSink->WaitForSegmentStart(kSeekBoundMs) < 0) {
    graph.Stop();
    state.SkipWithError("the run brought no sample");
    return;
  }
  pSink->ArmForSegmentStart();
  if (FAILED(graph.Seek(0)) || pSink->WaitForSegmentStart(kSeekBoundMs) < 0) {
    graph.Stop();
    state.SkipWithError("the first seek brought no sample");
    return;
  }
  double dCallSeconds = 0;
  LONGLONG llSeek = 0;
  for (auto _ : state) {
    const REFERENCE_TIME rtTo = VtMsToRefTime(static_cast<int>(++llSeek % 1000) * 60000);
    pSink->ArmForSegmentStart();
    const double dSeek = BenchSeconds();
    const HRESULT hr = graph.Seek(rtTo);
    dCallSeconds += BenchSeconds() - dSeek;
    const double dArrival = pSink->WaitForSegmentStart(kSeekBoundMs);
    if (FAILED(hr) || dArrival < 0) {
      state.SkipWithError(FAILED(hr) ? "SetPositions failed" : "no sample after the seek");
      break;
    }
    state.SetIterationTime(dArrival - dSeek);
  }
  graph.Stop();
  const std::string strBreach = graph.ProtocolBreach();
  if (!strBreach.empty()) state.SkipWithError(strBreach.c_str());
  if (state.iterations() == 0) return;
  state.counters["seek_call_us"] = dCallSeconds * 1e6 / state.iterations();
}
BENCHMARK(BM_SeekToFirstSample)
    ->ArgNames({"w", "h"})->Args({16, 16})->Args({1920, 1080})
    ->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
