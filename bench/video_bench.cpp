// Video through the filter end to end, with the benchmarks' frame host (frame_host.h: every
// CopyTo one plain copy of a prepared picture) and a counting sink, in the platform's filter
// graph without a clock:
//
//   - BM_VideoExport: frames per second of an Export-mode export at 1080p and 2160p in YV12,
//     YUY2 and RGB32, against plain loops (plain_limit.h) that move the same bytes, run after
//     every export: vs_copy against the copy alone, and for YV12 vs_fill_copy against a black
//     fill of the planes and the copy (what every export frame cost while the export form
//     painted the whole picture first). Frames per second are steady-state figures, from the
//     first sample's arrival to the last's: an export's start (the worker's thread, the
//     allocator's fresh buffer) is startup_ms.
//   - BM_VideoStreams: the total frames per second of N streams exported together against one
//     stream's, exported in turn with them: scaling is the ratio.
//   - BM_VideoSampleCost: the fixed cost per sample, 100,000 frames of 16x16 per export, with
//     the process's memory before and after each export; the *_discarding_sink rows with a trace
//     sink registered that takes every record (Verbose: one per fetch and one per sample) and
//     drops it.
//   - BM_SeekToFirstSample: from SetPositions during playback to the arrival of the first sample
//     of the new segment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "baseclasses/streams.h"
#include "bench/counting_sink.h"
#include "bench/discarding_trace_sink.h"
#include "bench/export_rig.h"
#include "bench/frame_host.h"
#include "bench/plain_limit.h"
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

// The frame host bound to the filter in a graph, each video pin into a counting sink.
class CVideoRig {
 public:
  CVideoRig(int nDurationMs, int nWidth, int nHeight, const VideoFormat& format,
            int nStreams = 1)
      : m_host(nDurationMs, nWidth, nHeight, format.nPixelFormat, nStreams), m_format(format) {}

  // Empty on success, else what failed.
  std::string Build(int nBuildMode) {
    if (FAILED(m_apartment.Result())) return "CoInitializeEx failed";
    if (!m_host.Ready()) return "preparing the picture failed";
    std::string what;
    m_rig.Build(&m_host, nBuildMode, m_format.pSubtype, m_host.StreamCount(), &what);
    return what;
  }

  // One export of the whole timeline, checked. Empty on success, else what failed.
  std::string ExportOnce(ExportTimes* pTimes) {
    const LONGLONG cFrames = m_host.FramesPerExport();
    const LONGLONG cbFrame = static_cast<LONGLONG>(m_host.PictureBytes());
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

// The plain loops' sizes, their own arithmetic (not the project's): a picture of this size and
// format, and the 5 bytes per pixel the video pin asks for.
size_t PlainPictureBytes(int nWidth, int nHeight, const VideoFormat& format) {
  const size_t cPixels = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
  if (format.nPixelFormat == HostPixelFormat::YV12) return cPixels * 3 / 2;
  if (format.nPixelFormat == HostPixelFormat::YUY2) return cPixels * 2;
  return cPixels * 4;
}

size_t PlainBufferBytes(int nWidth, int nHeight) {
  return static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 5;
}

// The plain loop for a picture of this size and format: the copy alone, or the YV12 black fill
// and the copy.
std::unique_ptr<CPlainLimitLoop> PlainLoop(int nWidth, int nHeight, const VideoFormat& format,
                                           bool bFill) {
  const size_t cPixels = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
  return std::unique_ptr<CPlainLimitLoop>(new CPlainLimitLoop(
      PlainPictureBytes(nWidth, nHeight, format), PlainBufferBytes(nWidth, nHeight),
      bFill ? cPixels : 0, bFill ? cPixels / 2 : 0));
}

// Frames and seconds between the first and the last sample's arrival, over many exports.
struct SteadyRate {
  LONGLONG cFrames = 0;
  double dSeconds = 0;

  void Add(const SinkTally& tally) {
    if (tally.nSamples < 2) return;
    cFrames += tally.nSamples - 1;
    dSeconds += tally.dLastSeconds - tally.dFirstSeconds;
  }
  // All streams of one export together: their frames after the first to arrive, between the
  // first arrival of any and the last of any.
  void AddTogether(CExportRig& rig, int nStreams) {
    LONGLONG cTogether = 0;
    double dFirst = 0, dLast = 0;
    for (int n = 0; n < nStreams; ++n) {
      const SinkTally tally = rig.Sink(static_cast<size_t>(n))->Tally();
      if (tally.nSamples < 2) return;
      cTogether += tally.nSamples;
      dFirst = n == 0 ? tally.dFirstSeconds : std::min(dFirst, tally.dFirstSeconds);
      dLast = n == 0 ? tally.dLastSeconds : std::max(dLast, tally.dLastSeconds);
    }
    cFrames += cTogether - 1;
    dSeconds += dLast - dFirst;
  }
  double PerSecond() const { return dSeconds > 0 ? cFrames / dSeconds : 0; }
};

// Args: width, height.
void BM_VideoExport(benchmark::State& state, VideoFormat format) {
  const int nWidth = static_cast<int>(state.range(0));
  const int nHeight = static_cast<int>(state.range(1));
  CVideoRig rig(kExportTimelineMs, nWidth, nHeight, format);
  std::string what = rig.Build(BuildMode::Export);
  if (!what.empty()) {
    state.SkipWithError(what.c_str());
    return;
  }
  // The loops run after every export, as many frames as the export made in steady state, so
  // that both see the machine as it is at the time.
  const bool bYv12 = format.nPixelFormat == HostPixelFormat::YV12;
  std::unique_ptr<CPlainLimitLoop> copy = PlainLoop(nWidth, nHeight, format, false);
  std::unique_ptr<CPlainLimitLoop> fillCopy = PlainLoop(nWidth, nHeight, format, bYv12);
  if (!copy->Ready() || !fillCopy->Ready()) {
    state.SkipWithError("the plain loops' buffers could not be had");
    return;
  }
  SteadyRate steady;
  double dCopySeconds = 0, dFillCopySeconds = 0;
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
    dCopySeconds += copy->Run(tally.nSamples - 1);
    if (bYv12) dFillCopySeconds += fillCopy->Run(tally.nSamples - 1);
  }
  if (state.iterations() == 0 || steady.cFrames == 0 || dCopySeconds <= 0) return;
  const double dCopyFps = steady.cFrames / dCopySeconds;
  state.counters["fps"] = steady.PerSecond();
  state.counters["copy_fps"] = dCopyFps;
  state.counters["vs_copy"] = steady.PerSecond() / dCopyFps;
  if (bYv12 && dFillCopySeconds > 0) {
    const double dFillCopyFps = steady.cFrames / dFillCopySeconds;
    state.counters["fill_copy_fps"] = dFillCopyFps;
    state.counters["vs_fill_copy"] = steady.PerSecond() / dFillCopyFps;
  }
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

// N streams of YV12 exported together, and one stream alone, in turn: the total frames per
// second of the N against the one's. The timeline holds about 0.1 s of copying for one stream
// at each size (500 frames of 1080p, 100,000 of 16x16). After them, the plain copy loops of as
// many frames (ten times as many at 16x16) on N threads and on one (CPlainLimitLoops):
// plain_scaling is what the machine itself gives N streams of these bytes at the time,
// vs_plain_scaling the export's scaling against it. Args: width, height, streams.
void BM_VideoStreams(benchmark::State& state) {
  const int nWidth = static_cast<int>(state.range(0));
  const int nHeight = static_cast<int>(state.range(1));
  const int nStreams = static_cast<int>(state.range(2));
  const int nFrames = nWidth * nHeight >= 1920 * 1080 ? 500 : kSmallFrames;
  CVideoRig one(nFrames * kFrameHostFrameMs, nWidth, nHeight, kYV12, 1);
  CVideoRig many(nFrames * kFrameHostFrameMs, nWidth, nHeight, kYV12, nStreams);
  std::string what = one.Build(BuildMode::Export);
  if (what.empty()) what = many.Build(BuildMode::Export);
  if (!what.empty()) {
    state.SkipWithError(what.c_str());
    return;
  }
  const size_t cbPicture = PlainPictureBytes(nWidth, nHeight, kYV12);
  const size_t cbBuffer = PlainBufferBytes(nWidth, nHeight);
  CPlainLimitLoops plainOne(1, cbPicture, cbBuffer);
  CPlainLimitLoops plainMany(nStreams, cbPicture, cbBuffer);
  if (!plainOne.Ready() || !plainMany.Ready()) {
    state.SkipWithError("the plain loops' buffers could not be had");
    return;
  }
  // As many frames as an export, and at 16x16 ten times as many: 384 bytes are copied in tens
  // of ns, and the loops must last longer than a thread takes to be scheduled on a busy machine.
  const long long cPlainFrames = nFrames == kSmallFrames ? 10LL * kSmallFrames : nFrames;
  SteadyRate oneRate, manyRate;
  double dPlainOneSeconds = 0, dPlainManySeconds = 0;
  for (auto _ : state) {
    ExportTimes times = {};
    what = many.ExportOnce(&times);
    if (what.empty()) {
      state.SetIterationTime(times.dRunSeconds);
      manyRate.AddTogether(many.Rig(), nStreams);
      what = one.ExportOnce(&times);
    }
    if (!what.empty()) {
      state.SkipWithError(what.c_str());
      break;
    }
    oneRate.AddTogether(one.Rig(), 1);
    const double dMany = plainMany.Run(cPlainFrames);
    const double dOne = plainOne.Run(cPlainFrames);
    if (dMany <= 0 || dOne <= 0) {
      state.SkipWithError("the plain loops' threads could not be started");
      break;
    }
    dPlainManySeconds += dMany;
    dPlainOneSeconds += dOne;
  }
  if (state.iterations() == 0 || oneRate.PerSecond() <= 0 || dPlainManySeconds <= 0) return;
  const double dScaling = manyRate.PerSecond() / oneRate.PerSecond();
  const double dPlainScaling = nStreams * dPlainOneSeconds / dPlainManySeconds;
  state.counters["fps_one"] = oneRate.PerSecond();
  state.counters["fps_all"] = manyRate.PerSecond();
  state.counters["scaling"] = dScaling;
  state.counters["plain_scaling"] = dPlainScaling;
  state.counters["vs_plain_scaling"] = dScaling / dPlainScaling;
}
BENCHMARK(BM_VideoStreams)
    ->ArgNames({"w", "h", "streams"})
    ->Args({1920, 1080, 2})->Args({1920, 1080, 4})->Args({16, 16, 2})->Args({16, 16, 4})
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
