// Media types proposed to the pins from outside: QueryAccept (a graph's or a renderer's
// proposal, or a type attached to a sample), ReceiveConnection, and Connect with a proposal or
// with the types a downstream pin offers, whose format blocks may be missing or shorter than
// their headers. Whatever is proposed, nothing is read past a block, a refused connection leaves
// both sides unconnected, and what a pin offers it accepts.
#include <memory>

#include "fuzz/fuzzed_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData) {
  FuzzedDataProvider in(pData, cbData);
  vt_fuzz::CFuzzedTimeline host(in);  // a video pin's source; nothing here fetches
  vt_fuzz::CFilterUnderTest filter;
  HRESULT hr = S_OK;
  std::unique_ptr<CTessorOutputPin> pin(
      vt_fuzz::PickPinMaker(in).pfnMake(filter.Filter(), &host, in, &hr));
  if (FAILED(hr)) return 0;
  IPin* pPin = pin.get();
  vt_fuzz::Check(pPin->QueryAccept(NULL) == E_POINTER, "QueryAccept takes a NULL type");
  vt_fuzz::WalkOfferedTypes(pPin);

  while (in.remaining_bytes() > 0) {
    enum Operation { Accept, Receive, ConnectWithType, ConnectByOffers, OperationCount };
    const int nOperation = in.ConsumeIntegralInRange<int>(0, OperationCount - 1);
    vt_fuzz::CFuzzedMediaType proposal(in);
    switch (nOperation) {
      case Accept: {
        const HRESULT hrAccept = pPin->QueryAccept(proposal.Get());
        vt_fuzz::Check(hrAccept == S_OK || hrAccept == S_FALSE,
                       "QueryAccept answers neither yes nor no");
        break;
      }
      case Receive: {
        // An output pin is never the receiving side of a connection.
        vt_fuzz::CFuzzInputPin* pPeer = new vt_fuzz::CFuzzInputPin(in);
        if (SUCCEEDED(pPin->ReceiveConnection(pPeer, proposal.Get()))) pPin->Disconnect();
        pPeer->Release();
        break;
      }
      case ConnectWithType:
      case ConnectByOffers: {
        vt_fuzz::CFuzzInputPin* pPeer = vt_fuzz::ConnectToFuzzedPeer(
            pPin, nOperation == ConnectWithType ? proposal.Get() : NULL, in);
        vt_fuzz::DisconnectAndRelease(pPin, pPeer);
        break;
      }
    }
  }
  return 0;
}
