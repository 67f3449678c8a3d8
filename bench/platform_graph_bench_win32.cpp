// The export as a host that renders into the platform's own filters sees it: the filter's video
// pin into the platform's Null Renderer, through the platform's graph manager and the memory
// allocator the pin creates for a renderer that offers none (Windows only: the stand-in has no
// Null Renderer). Timed from IMediaControl::Run to the graph's EC_COMPLETE, start included,
// since nothing downstream can stamp arrivals.
//
//   - BM_PlatformGraphExport: frames per second of 2 s (50 frames) of 1080p YV12 or RGB32 in
//     Export mode against the copy alone in a plain loop run after every export (vs_copy).
//   - BM_PlatformGraphSampleCost: 16x16 YV12, 20,000 frames per export: us_per_sample, what a
//     sample costs through the platform's filters.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "baseclasses/streams.h"
#include "bench/counting_sink.h"
#include "bench/export_rig.h"
#include "bench/frame_host.h"
#include "bench/plain_limit.h"

namespace {

// CLSID_NullRenderer, which mingw-w64's headers do not declare.
const CLSID kClsidNullRenderer = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

const DWORD kExportBoundMs = 120000;

// The frame host bound to the filter, its pin into the Null Renderer.
class CPlatformGraphRig {
 public:
  CPlatformGraphRig(int nDurationMs, int nWidth, int nHeight, int nPixelFormat)
      : m_host(nDurationMs, nWidth, nHeight, nPixelFormat) {}

  std::string Build(REFGUID subtype) {
    if (FAILED(m_apartment.Result())) return "CoInitializeEx failed";
    if (!m_host.Ready()) return "preparing the picture failed";
    std::string what;
    m_rig.BuildIntoRenderer(&m_host, BuildMode::Export, subtype, kClsidNullRenderer, &what);
    return what;
  }

  // One export from 0, timed from Run to EC_COMPLETE, and from Run to the host's first fetch;
  // the host must have handed out every frame of the timeline. Empty on success, else what
  // failed.
  std::string ExportOnce(double* pdSeconds, double* pdStartup, double* pdFetching = NULL) {
    const LONGLONG cBefore = m_host.FramesHandedOut(0);
    if (FAILED(m_rig.Rewind())) return "rewinding to 0 failed";
    m_host.StampFetches(0, true);
    const double dRun = BenchSeconds();
    const HRESULT hr = m_rig.RunToCompletion(kExportBoundMs);
    *pdSeconds = BenchSeconds() - dRun;
    m_rig.Stop();
    *pdStartup = m_host.FirstFetch(0) - dRun;
    if (pdFetching != NULL) *pdFetching = m_host.LastFetch(0) - m_host.FirstFetch(0);
    if (FAILED(hr)) return "the export failed (a fetch or delivery failed, or no end came)";
    if (m_host.FramesHandedOut(0) - cBefore < m_host.FramesPerExport()) {
      return "the export ended before the host had handed out every frame";
    }
    return std::string();
  }

  const CFrameHost& Host() const { return m_host; }

 private:
  CComApartment m_apartment;
  CFrameHost m_host;
  CExportRig m_rig;
};

struct GraphFormat {
  const GUID* pSubtype;
  int nPixelFormat;
  size_t cbPerPixelTimes2;   // picture bytes per pixel, doubled
};
const GraphFormat kGraphYV12 = {&MEDIASUBTYPE_YV12, HostPixelFormat::YV12, 3};
const GraphFormat kGraphRGB32 = {&MEDIASUBTYPE_RGB32, HostPixelFormat::RGB32, 8};

// Args: width, height.
void BM_PlatformGraphExport(benchmark::State& state, GraphFormat format) {
  const int nWidth = static_cast<int>(state.range(0));
  const int nHeight = static_cast<int>(state.range(1));
  CPlatformGraphRig rig(20000, nWidth, nHeight, format.nPixelFormat);
  std::string what = rig.Build(*format.pSubtype);
  if (!what.empty()) {
    state.SkipWithError(what.c_str());
    return;
  }
  const size_t cPixels = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
  CPlainLimitLoop copy(cPixels * format.cbPerPixelTimes2 / 2, cPixels * 5, 0, 0);
  if (!copy.Ready()) {
    state.SkipWithError("the plain loop's buffers could not be had");
    return;
  }
  const LONGLONG cFrames = rig.Host().FramesPerExport();
  double dExportSeconds = 0, dCopySeconds = 0, dStartupSeconds = 0, dFetchingSeconds = 0;
  for (auto _ : state) {
    double dSeconds = 0, dStartup = 0, dFetching = 0;
    what = rig.ExportOnce(&dSeconds, &dStartup, &dFetching);
    if (!what.empty()) {
      state.SkipWithError(what.c_str());
      break;
    }
    state.SetIterationTime(dSeconds);
    dExportSeconds += dSeconds;
    dStartupSeconds += dStartup;
    dFetchingSeconds += dFetching;
    dCopySeconds += copy.Run(cFrames);
  }
  if (state.iterations() == 0 || dExportSeconds <= 0 || dCopySeconds <= 0) return;
  const double dFrames = static_cast<double>(cFrames * state.iterations());
  state.counters["fps"] = dFrames / dExportSeconds;
  state.counters["copy_fps"] = dFrames / dCopySeconds;
  state.counters["vs_copy"] = dCopySeconds / dExportSeconds;
  state.counters["startup_ms"] = dStartupSeconds * 1000.0 / state.iterations();
  // The frames between the first fetch and the last, and what comes after the last.
  state.counters["fetch_fps"] = (dFrames - state.iterations()) / dFetchingSeconds;
  state.counters["end_ms"] =
      (dExportSeconds - dStartupSeconds - dFetchingSeconds) * 1000.0 / state.iterations();
}
BENCHMARK_CAPTURE(BM_PlatformGraphExport, YV12, kGraphYV12)
    ->ArgNames({"w", "h"})->Args({1920, 1080})
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlatformGraphExport, RGB32, kGraphRGB32)
    ->ArgNames({"w", "h"})->Args({1920, 1080})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlatformGraphSampleCost(benchmark::State& state) {
  const int kFrames = 20000;
  CPlatformGraphRig rig(kFrames * kFrameHostFrameMs, 16, 16, HostPixelFormat::YV12);
  std::string what = rig.Build(MEDIASUBTYPE_YV12);
  if (!what.empty()) {
    state.SkipWithError(what.c_str());
    return;
  }
  double dSeconds = 0;
  for (auto _ : state) {
    double dExport = 0, dStartup = 0;
    what = rig.ExportOnce(&dExport, &dStartup);
    if (!what.empty()) {
      state.SkipWithError(what.c_str());
      break;
    }
    state.SetIterationTime(dExport);
    dSeconds += dExport;
  }
  if (state.iterations() == 0) return;
  state.counters["us_per_sample"] = dSeconds * 1e6 / (static_cast<double>(kFrames) *
                                                       state.iterations());
}
BENCHMARK(BM_PlatformGraphSampleCost)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
