// Allocator grants and samples from downstream: a connection whose allocator grants any
// properties (more, less, negative), buffer requests answered with failures, with success and no
// sample, or with samples whose size, memory and attached media type are anything; then the
// pin's deliveries into them. Nothing is written past a sample's buffer, no data length exceeds
// it, and every sample and allocator reference goes back.
#include <memory>

#include "fuzz/fuzzed_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A refused grant makes the pin fall back on the platform's memory allocator.
  CoInitializeEx(NULL, COINIT_MULTITHREADED);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData) {
  FuzzedDataProvider in(pData, cbData);
  vt_fuzz::CFuzzedTimeline host(in);  // what the video pins deliver comes from it
  vt_fuzz::CFilterUnderTest filter;
  const vt_fuzz::PinMaker& maker = vt_fuzz::PickPinMaker(in);
  HRESULT hr = S_OK;
  std::unique_ptr<CTessorOutputPin> pin(maker.pfnMake(filter.Filter(), &host, in, &hr));
  if (FAILED(hr)) return 0;

  // The pin's own buffer request, against an allocator outside any connection.
  {
    vt_fuzz::CFuzzAllocator* pAllocator = new vt_fuzz::CFuzzAllocator(in);
    ALLOCATOR_PROPERTIES request = {};
    pin->DecideBufferSize(pAllocator, &request);
    pAllocator->Release();
  }

  vt_fuzz::CFuzzInputPin* pPeer = vt_fuzz::ConnectToFuzzedPeer(pin.get(), NULL, in);
  while (in.remaining_bytes() > 0) maker.pfnDeliver(pin.get(), in);
  vt_fuzz::DisconnectAndRelease(pin.get(), pPeer);
  return 0;
}
