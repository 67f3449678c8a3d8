// Host stream records fed to the roster: any stream count, StreamInfo records of any bytes
// (audio formats without a byte rate, video blocks of any size and rate), stream selections,
// track collections and items, durations, and optional faces that answer success with no
// object, under any build mode and settings. Then what the built pins make of their records:
// their offered types, their connection and buffer request, and the durations the filter
// reports. Every face and item the host hands out goes back exactly once.
#include "fuzz/fuzzed_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoInitializeEx(NULL, COINIT_MULTITHREADED);  // the platform's allocator, when a grant fails
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData) {
  FuzzedDataProvider in(pData, cbData);
  vt_fuzz::CFuzzedTimeline host(in);
  vt_fuzz::CFilterUnderTest filter;
  const int nSettings = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < nSettings; ++i) vt_fuzz::CallControl(filter.Control(), in);

  // A second binding rebuilds the roster over the first one's pins.
  const int nBindings = in.ConsumeIntegralInRange<int>(1, 2);
  for (int nBinding = 0; nBinding < nBindings; ++nBinding) {
    filter.Control()->SetSource(&host);
    const int nPins = filter.Filter().GetPinCount();
    vt_fuzz::Check(nPins >= 0, "a negative pin count");
    for (int i = 0; i < nPins; ++i) {
      CBasePin* pPin = filter.Filter().GetPin(i);
      if (pPin == NULL) continue;
      vt_fuzz::WalkOfferedTypes(pPin);
      // Connected pins stay so for the next binding, whose roster must let go of them.
      vt_fuzz::CFuzzInputPin* pPeer = vt_fuzz::ConnectToFuzzedPeer(pPin, NULL, in);
      if (nBinding + 1 == nBindings || in.ConsumeBool()) {
        pPeer->Disconnect();
        pPin->Disconnect();
      }
      pPeer->Release();
    }
    vt_fuzz::Check(filter.Filter().GetPin(-1) == NULL && filter.Filter().GetPin(nPins) == NULL,
                   "a pin outside the roster");
    for (int i = 0; i < 3; ++i) vt_fuzz::QuerySeeking(filter.Seeking(), in);
  }
  return 0;
}
