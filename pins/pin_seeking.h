// Seeking on an output pin: the seeking a filter lends its pins (CLentSeeking) and the face a pin
// answers IMediaSeeking and IMediaPosition with over it (CPinSeeking).
//
// A renderer passes the seeking calls made on it on to the output pin it is connected to; that is
// how the Windows graph manager reaches a source, through every renderer, one per pin, each with
// the same request. A graph manager may also ask the filter itself (Wine's does). The pins own no
// position: every call goes to the filter's one seeking, so any path reads the same, and a change
// of position made through a pin is the filter's own, told which pin it came through, so that the
// filter can make one seek of one request that reaches it by several paths.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

class CLentSeeking {
 public:
  // The filter's IMediaSeeking, whose answers are every pin's. No reference is given.
  virtual IMediaSeeking* FilterSeeking() = 0;
  // IMediaSeeking::SetPositions that came through pPath (a pin; NULL when the filter itself was
  // asked).
  virtual HRESULT SetPositionsThrough(const void* pPath, LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                      LONGLONG* pStop, DWORD dwStopFlags) = 0;

 protected:
  ~CLentSeeking() = default;
};

// A member of its pin: QueryInterface, AddRef and Release go to the pin's IUnknown (which counts on
// the filter), every seeking call to the lent seeking, which outlives the pin. No state of its own,
// so no lock: the filter's seeking locks what it needs.
class CPinSeeking : public IMediaSeeking, public IMediaPosition {
 public:
  CPinSeeking(IUnknown* pOwner, CLentSeeking* pLent) : m_pOwner(pOwner), m_pLent(pLent) {}
  CPinSeeking(const CPinSeeking&) = delete;
  CPinSeeking& operator=(const CPinSeeking&) = delete;

  // IUnknown, for both faces
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IMediaSeeking: the filter's answers; SetPositions names this pin as its path.
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                            DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  // IDispatch: no type information; nothing is reached by name.
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

  // IMediaPosition: the same seeking in seconds. A time that is not a number or lies beyond the
  // range of REFERENCE_TIME is refused with E_INVALIDARG; put_PrerollTime is not offered (the
  // filter has no preroll to set).
  STDMETHODIMP get_Duration(REFTIME* plength) override;
  STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
  STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
  STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
  STDMETHODIMP put_StopTime(REFTIME llTime) override;
  STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
  STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
  STDMETHODIMP put_Rate(double dRate) override;
  STDMETHODIMP get_Rate(double* pdRate) override;
  STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
  STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

 private:
  IMediaSeeking* Filter() const { return m_pLent->FilterSeeking(); }
  // A seeking read in 100 ns, written out in seconds.
  template <class Read>
  HRESULT ReadSeconds(REFTIME* pSeconds, Read read);
  // An absolute position for one end (the other untouched), through this pin.
  HRESULT SetOneEnd(REFTIME seconds, BOOL bStop);
  // OATRUE when the filter's capabilities hold dwCap.
  HRESULT HasCapability(DWORD dwCap, LONG* pAnswer);

  IUnknown* const m_pOwner;
  CLentSeeking* const m_pLent;
};
