/*
 * Answers seeking calls made on a pin by forwarding them to the seeking the filter lends, and
 * offers the same seeking in seconds. Reads in seconds go through ReadSeconds and position changes
 * through SetOneEnd; both call this object's own IMediaSeeking methods, so the two interfaces
 * share one path to the filter. Nothing is cached between calls, and references are counted on the
 * owner.
 */
#include "pins/pin_seeking.h"

#include <cmath>

namespace {

const double kUnitsPerSecond = 10000000.0;
// Past this many seconds a time no longer fits a REFERENCE_TIME (2^63 units, with room to round).
const double kMaxSeconds = 922337203685.0;

// Rounds to the nearest 100 ns unit, so 1.5 s gives 15,000,000 and a product just under a whole
// unit is not cut down to the one below. Negative times pass; on FALSE *prt is left unwritten.
BOOL SecondsToRefTime(REFTIME seconds, REFERENCE_TIME* prt) {
  // The finite test is needed beside the range test: a NaN compares false with everything and
  // would reach llround.
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) return FALSE;
  *prt = static_cast<REFERENCE_TIME>(std::llround(seconds * kUnitsPerSecond));
  return TRUE;
}

}  // namespace

// Asking the owner keeps COM identity: either interface leads to the same IUnknown as the pin, and
// this object never deletes itself.
STDMETHODIMP CPinSeeking::QueryInterface(REFIID riid, void** ppv) {
  return m_pOwner->QueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) CPinSeeking::AddRef() { return m_pOwner->AddRef(); }
STDMETHODIMP_(ULONG) CPinSeeking::Release() { return m_pOwner->Release(); }

// Filter() returns a borrowed pointer, so the forwarding methods must not release it. The filter's
// HRESULT goes back unchanged, success codes other than S_OK included.
STDMETHODIMP CPinSeeking::GetCapabilities(DWORD* pCapabilities) {
  return Filter()->GetCapabilities(pCapabilities);
}
STDMETHODIMP CPinSeeking::CheckCapabilities(DWORD* pCapabilities) {
  return Filter()->CheckCapabilities(pCapabilities);
}
STDMETHODIMP CPinSeeking::IsFormatSupported(const GUID* pFormat) {
  return Filter()->IsFormatSupported(pFormat);
}
STDMETHODIMP CPinSeeking::QueryPreferredFormat(GUID* pFormat) {
  return Filter()->QueryPreferredFormat(pFormat);
}
STDMETHODIMP CPinSeeking::GetTimeFormat(GUID* pFormat) { return Filter()->GetTimeFormat(pFormat); }
STDMETHODIMP CPinSeeking::IsUsingTimeFormat(const GUID* pFormat) {
  return Filter()->IsUsingTimeFormat(pFormat);
}
STDMETHODIMP CPinSeeking::SetTimeFormat(const GUID* pFormat) {
  return Filter()->SetTimeFormat(pFormat);
}
STDMETHODIMP CPinSeeking::GetDuration(LONGLONG* pDuration) {
  return Filter()->GetDuration(pDuration);
}
STDMETHODIMP CPinSeeking::GetStopPosition(LONGLONG* pStop) {
  return Filter()->GetStopPosition(pStop);
}
STDMETHODIMP CPinSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
  return Filter()->GetCurrentPosition(pCurrent);
}
STDMETHODIMP CPinSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                            LONGLONG Source, const GUID* pSourceFormat) {
  return Filter()->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
}
// The one seeking call that goes to m_pLent rather than Filter(), because IMediaSeeking has no
// room for the path. The path is this object's own address, the same on every call;
// put_CurrentPosition and put_StopTime also end here.
STDMETHODIMP CPinSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                       DWORD dwStopFlags) {
  return m_pLent->SetPositionsThrough(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}
STDMETHODIMP CPinSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  return Filter()->GetPositions(pCurrent, pStop);
}
STDMETHODIMP CPinSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  return Filter()->GetAvailable(pEarliest, pLatest);
}
STDMETHODIMP CPinSeeking::SetRate(double dRate) { return Filter()->SetRate(dRate); }
STDMETHODIMP CPinSeeking::GetRate(double* pdRate) { return Filter()->GetRate(pdRate); }
STDMETHODIMP CPinSeeking::GetPreroll(LONGLONG* pllPreroll) {
  return Filter()->GetPreroll(pllPreroll);
}

// IMediaPosition derives from IDispatch, so these four methods must exist; a count of zero agrees
// with the E_NOTIMPL of the others.
STDMETHODIMP CPinSeeking::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == NULL) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}
STDMETHODIMP CPinSeeking::GetTypeInfo(UINT /*iTInfo*/, LCID /*lcid*/, ITypeInfo** ppTInfo) {
  if (ppTInfo == NULL) return E_POINTER;
  *ppTInfo = NULL;
  return E_NOTIMPL;
}
STDMETHODIMP CPinSeeking::GetIDsOfNames(REFIID /*riid*/, LPOLESTR* /*rgszNames*/, UINT /*cNames*/,
                                        LCID /*lcid*/, DISPID* /*rgDispId*/) {
  return E_NOTIMPL;
}
STDMETHODIMP CPinSeeking::Invoke(DISPID /*dispIdMember*/, REFIID /*riid*/, LCID /*lcid*/,
                                 WORD /*wFlags*/, DISPPARAMS* /*pDispParams*/,
                                 VARIANT* /*pVarResult*/, EXCEPINFO* /*pExcepInfo*/,
                                 UINT* /*puArgErr*/) {
  return E_NOTIMPL;
}

// The value read is taken as 100 ns units: 15,000,000 becomes 1.5. When the read fails, *pSeconds
// keeps its old content; a success code is passed on as it came.
template <class Read>
HRESULT CPinSeeking::ReadSeconds(REFTIME* pSeconds, Read read) {
  if (pSeconds == NULL) return E_POINTER;
  LONGLONG rt = 0;
  const HRESULT hr = read(&rt);
  if (FAILED(hr)) return hr;
  *pSeconds = static_cast<REFTIME>(rt) / kUnitsPerSecond;
  return hr;
}

// The end that stays put gets NULL together with NoPositioning, so the callee has no value to read
// for it. The time is checked first, so a refused one never reaches the filter.
HRESULT CPinSeeking::SetOneEnd(REFTIME seconds, BOOL bStop) {
  REFERENCE_TIME rt = 0;
  if (!SecondsToRefTime(seconds, &rt)) return E_INVALIDARG;
  if (bStop) {
    return SetPositions(NULL, AM_SEEKING_NoPositioning, &rt, AM_SEEKING_AbsolutePositioning);
  }
  return SetPositions(&rt, AM_SEEKING_AbsolutePositioning, NULL, AM_SEEKING_NoPositioning);
}

// The answer is an Automation boolean, where OATRUE is -1, not 1. It is written only if the
// capabilities could be read.
HRESULT CPinSeeking::HasCapability(DWORD dwCap, LONG* pAnswer) {
  if (pAnswer == NULL) return E_POINTER;
  DWORD dwCaps = 0;
  const HRESULT hr = GetCapabilities(&dwCaps);
  if (FAILED(hr)) return hr;
  *pAnswer = (dwCaps & dwCap) != 0 ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP CPinSeeking::get_Duration(REFTIME* plength) {
  return ReadSeconds(plength, [this](LONGLONG* p) { return GetDuration(p); });
}
STDMETHODIMP CPinSeeking::put_CurrentPosition(REFTIME llTime) { return SetOneEnd(llTime, FALSE); }
STDMETHODIMP CPinSeeking::get_CurrentPosition(REFTIME* pllTime) {
  return ReadSeconds(pllTime, [this](LONGLONG* p) { return GetCurrentPosition(p); });
}
STDMETHODIMP CPinSeeking::get_StopTime(REFTIME* pllTime) {
  return ReadSeconds(pllTime, [this](LONGLONG* p) { return GetStopPosition(p); });
}
STDMETHODIMP CPinSeeking::put_StopTime(REFTIME llTime) { return SetOneEnd(llTime, TRUE); }
STDMETHODIMP CPinSeeking::get_PrerollTime(REFTIME* pllTime) {
  return ReadSeconds(pllTime, [this](LONGLONG* p) { return GetPreroll(p); });
}
STDMETHODIMP CPinSeeking::put_PrerollTime(REFTIME /*llTime*/) { return E_NOTIMPL; }
// A rate is a plain ratio, the same in both interfaces, so it needs no conversion.
STDMETHODIMP CPinSeeking::put_Rate(double dRate) { return SetRate(dRate); }
STDMETHODIMP CPinSeeking::get_Rate(double* pdRate) { return GetRate(pdRate); }
STDMETHODIMP CPinSeeking::CanSeekForward(LONG* pCanSeekForward) {
  return HasCapability(AM_SEEKING_CanSeekForwards, pCanSeekForward);
}
STDMETHODIMP CPinSeeking::CanSeekBackward(LONG* pCanSeekBackward) {
  return HasCapability(AM_SEEKING_CanSeekBackwards, pCanSeekBackward);
}
