// The enumerators a filter hands out for its pins and a pin for the media types it offers. Each
// holds a reference on what it enumerates and remembers the version it saw: when the filter's
// pins or the pin's types change (IncrementPinVersion, IncrementTypeVersion), Next, Skip and
// Clone answer VFW_E_ENUM_OUT_OF_SYNC until Reset.
//
// An enumerator is meant for one thread at a time, as COM enumerators are; it has no lock of its
// own. It holds the filter's lock around GetPinCount and GetPin, and the pin's lock around
// GetMediaType.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include "baseclasses/com_base.h"

class CBaseFilter;
class CBasePin;

class CEnumPins : public CUnknown, public IEnumPins {
 public:
  // pCopy, when given, supplies the position and the version (Clone).
  CEnumPins(CBaseFilter* pFilter, CEnumPins* pCopy);
  ~CEnumPins() override;
  // A new enumerator through an out parameter, with one reference; E_OUTOFMEMORY.
  static HRESULT Create(CBaseFilter* pFilter, CEnumPins* pCopy, IEnumPins** ppEnum);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // AddRef'd pins; S_FALSE when fewer than cPins were left. pcFetched may be NULL only for 1.
  STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cPins) override;  // S_FALSE when fewer were left (position unchanged)
  STDMETHODIMP Reset() override;            // back to the start, in sync again
  STDMETHODIMP Clone(IEnumPins** ppEnum) override;

 private:
  BOOL IsOutOfSync() const;

  CBaseFilter* const m_pFilter;  // one reference
  int m_Position;
  int m_PinCount;  // as seen at the last Reset
  LONG m_Version;
};

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pCopy);
  ~CEnumMediaTypes() override;
  static HRESULT Create(CBasePin* pPin, CEnumMediaTypes* pCopy, IEnumMediaTypes** ppEnum);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Copies in task memory (the caller frees them with DeleteMediaType), from the pin's
  // GetMediaType; S_FALSE when fewer than cMediaTypes were left.
  STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cMediaTypes) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

 private:
  BOOL IsOutOfSync() const;

  CBasePin* const m_pPin;  // one reference (on its filter)
  int m_Position;
  LONG m_Version;
};
