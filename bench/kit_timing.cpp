// The kit's per-sample paths timed by a plain loop, for the Windows build, where Google
// Benchmark is not at hand: run it under Wine (or on Windows) by hand,
//   wine build/win32/bench/vt_kit_timing.exe
// Each figure is the median of five measurements of one operation, each measurement a loop long
// enough to last about 0.2 s. The rows are those of kit_bench.cpp.
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "baseclasses/streams.h"
#include "bench/kit_paths.h"

namespace {

const int kMeasurements = 5;
const double kMeasurementSeconds = 0.2;

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& stop) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(stop.QuadPart - start.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// Runs the operation (which returns FALSE on a failure) in loops of growing length until one
// lasts long enough, then measures; the median time per operation in microseconds, or a
// negative value when the operation failed.
template <class TOperation>
double MedianMicroseconds(TOperation operation) {
  long cIterations = 16;
  std::vector<double> perOperation;
  while (static_cast<int>(perOperation.size()) < kMeasurements) {
    LARGE_INTEGER start;
    LARGE_INTEGER stop;
    QueryPerformanceCounter(&start);
    for (long i = 0; i < cIterations; ++i) {
      if (!operation()) return -1.0;
    }
    QueryPerformanceCounter(&stop);
    const double seconds = Seconds(start, stop);
    if (seconds < kMeasurementSeconds && perOperation.empty()) {
      cIterations *= seconds < kMeasurementSeconds / 8 ? 8 : 2;
      continue;
    }
    perOperation.push_back(seconds * 1e6 / static_cast<double>(cIterations));
  }
  std::sort(perOperation.begin(), perOperation.end());
  return perOperation[kMeasurements / 2];
}

void Report(const char* pszName, double us) {
  if (us < 0) {
    printf("%-34s failed\n", pszName);
  } else {
    printf("%-34s %12.3f us\n", pszName, us);
  }
  fflush(stdout);
}

void TimeAllocator() {
  CComRef<IMemAllocator> pAllocator;
  if (FAILED(CreateOneBufferAllocator(kAudioBufferBytes, &pAllocator))) {
    Report("AllocatorGetBufferRelease", -1.0);
    return;
  }
  Report("AllocatorGetBufferRelease", MedianMicroseconds([&]() -> BOOL {
           IMediaSample* pSample = NULL;
           const HRESULT hr = pAllocator->GetBuffer(&pSample, NULL, NULL, 0);
           if (hr != S_OK || pSample == NULL) return FALSE;
           pSample->Release();
           return TRUE;
         }));
  pAllocator->Decommit();
}

void TimeEvents() {
  CAMEvent evGate(TRUE);
  evGate.Set();
  Report("OpenGateWait (wait on set)",
         MedianMicroseconds([&]() -> BOOL { return evGate.Wait(0); }));
  Report("SetOnSetEvent", MedianMicroseconds([&]() -> BOOL {
           evGate.Set();
           return TRUE;
         }));
  Report("ResetSetEvent", MedianMicroseconds([&]() -> BOOL {
           evGate.Reset();
           evGate.Set();
           return TRUE;
         }));
}

void TimePingPong(BOOL bManualReset, const char* pszName) {
  CPongThread pong(bManualReset);
  if (!pong.Create()) {
    Report(pszName, -1.0);
    return;
  }
  Report(pszName, MedianMicroseconds([&]() -> BOOL { return pong.PingPong(); }));
  pong.Leave();
}

}  // namespace

int main() {
  TimeAllocator();
  TimeEvents();
  TimePingPong(TRUE, "EventPingPong/manual:1");
  TimePingPong(FALSE, "EventPingPong/manual:0");
  return 0;
}
