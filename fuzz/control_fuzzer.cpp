// The host's and the graph's calls with arguments from outside: every IQuenVantrel method in any
// order (bindings and rebuilds included), IMediaSeeking::SetPositions with any positions, flags
// and NULL pointers, ConvertTimeFormat with any formats, and the seeking queries. Progress and
// elapsed time are computed from whatever positions and durations that leaves.
#include "fuzz/fuzzed_host.h"

namespace {

// The result is NULL, a pointer into the static table, or pStorage itself. pStorage is written
// only in the last case, so callers read the format through the returned pointer alone and keep
// the storage alive as long as they use it.
const GUID* PickTimeFormat(FuzzedDataProvider& in, GUID* pStorage) {
  static const GUID* const kFormats[] = {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_FRAME,
                                         &TIME_FORMAT_NONE, &TIME_FORMAT_SAMPLE};
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return NULL;
    case 1:
      return in.PickValueInArray(kFormats);
    default:
      *pStorage = vt_fuzz::PickFormatType(in);
      return pStorage;
  }
}

void Seek(IMediaSeeking* pSeeking, FuzzedDataProvider& in) {
  LONGLONG llCurrent = in.ConsumeIntegral<LONGLONG>();
  LONGLONG llStop = in.ConsumeIntegral<LONGLONG>();
  // All 32 bits are drawn, so the flag words also carry positioning values and modifier bits in
  // combinations an ordinary caller would not send.
  const DWORD dwCurrentFlags = in.ConsumeIntegral<DWORD>();
  const DWORD dwStopFlags = in.ConsumeIntegral<DWORD>();
  const HRESULT hr = pSeeking->SetPositions(in.ConsumeBool() ? &llCurrent : NULL, dwCurrentFlags,
                                            in.ConsumeBool() ? &llStop : NULL, dwStopFlags);
  // S_FALSE is the answer while no source is bound, given before the arguments are looked at. With
  // a source every path ends in S_OK, since relative positions go through WrappingSum and no range
  // is refused.
  vt_fuzz::Check(hr == S_OK || hr == S_FALSE, "SetPositions fails");
}

void Convert(IMediaSeeking* pSeeking, FuzzedDataProvider& in) {
  // Two storages, because both formats may be generated and must not overwrite each other.
  GUID targetStorage, sourceStorage;
  LONGLONG llTarget = 0;
  const GUID* pTargetFormat = PickTimeFormat(in, &targetStorage);
  const GUID* pSourceFormat = PickTimeFormat(in, &sourceStorage);
  const LONGLONG llSource = in.ConsumeIntegral<LONGLONG>();
  LONGLONG* pTarget = in.ConsumeBool() ? &llTarget : NULL;
  const HRESULT hr = pSeeking->ConvertTimeFormat(pTarget, pTargetFormat, llSource, pSourceFormat);
  // Media time is the only format, and converting it into itself keeps the value.
  const auto isMediaTimeOrNone = [](const GUID* pFormat) {
    return pFormat == NULL || IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME);
  };
  // The order mirrors the method's own checks: a NULL target wins over a bad format, so NULL with
  // TIME_FORMAT_FRAME expects E_POINTER, not E_INVALIDARG.
  const HRESULT hrExpected = pTarget == NULL ? E_POINTER
                             : isMediaTimeOrNone(pTargetFormat) && isMediaTimeOrNone(pSourceFormat)
                                 ? S_OK
                                 : E_INVALIDARG;
  vt_fuzz::Check(hr == hrExpected, "ConvertTimeFormat's result");
  if (hr == S_OK) vt_fuzz::Check(llTarget == llSource, "a media time converted into another");
}

// Arguments are drawn before the method is chosen, and the results are left unchecked: these calls
// only have to return.
void CallSeekingSetter(IMediaSeeking* pSeeking, FuzzedDataProvider& in) {
  GUID storage;
  const GUID* pFormat = PickTimeFormat(in, &storage);
  DWORD dwCapabilities = in.ConsumeIntegral<DWORD>();
  double dRate = in.ConsumeFloatingPoint<double>();
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: pSeeking->SetTimeFormat(pFormat); break;
    case 1: pSeeking->IsFormatSupported(pFormat); break;
    case 2: pSeeking->IsUsingTimeFormat(pFormat); break;
    case 3: pSeeking->CheckCapabilities(in.ConsumeBool() ? &dwCapabilities : NULL); break;
    case 4: pSeeking->SetRate(dRate); break;
    case 5: pSeeking->GetRate(in.ConsumeBool() ? &dRate : NULL); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoInitializeEx(NULL, COINIT_MULTITHREADED);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData) {
  FuzzedDataProvider in(pData, cbData);
  // Declared before the filter so that it is destroyed after it: the filter keeps the bound source
  // without holding a reference.
  vt_fuzz::CFuzzedTimeline host(in);
  vt_fuzz::CFilterUnderTest filter;
  IMediaSeeking* pSeeking = filter.Seeking();
  // Each turn uses up input at least for its selector, so the loop ends. A call that runs out
  // midway gets the provider's fallback values.
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: filter.Control()->SetSource(&host); break;
      case 1: vt_fuzz::CallControl(filter.Control(), in); break;
      case 2: Seek(pSeeking, in); break;
      case 3: Convert(pSeeking, in); break;
      case 4: CallSeekingSetter(pSeeking, in); break;
      case 5: vt_fuzz::QuerySeeking(pSeeking, in); break;
    }
  }
  return 0;
}
