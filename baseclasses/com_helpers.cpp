#include "baseclasses/com_helpers.h"

#include <wchar.h>

#include "baseclasses/com_base.h"

bool PinIs(IPin* pPin, PIN_DIRECTION dir, LPCWSTR pszName) {
  PIN_INFO info = {};
  if (pPin == NULL || FAILED(pPin->QueryPinInfo(&info))) return false;
  if (info.pFilter != NULL) info.pFilter->Release();
  return info.dir == dir && (pszName == NULL || wcscmp(info.achName, pszName) == 0);
}

HRESULT FindPin(IBaseFilter* pFilter, PIN_DIRECTION dir, LPCWSTR pszName, IPin** ppPin) {
  if (pFilter == NULL || ppPin == NULL) return E_POINTER;
  *ppPin = NULL;
  CComRef<IEnumPins> pEnum;
  HRESULT hr = pFilter->EnumPins(&pEnum);
  if (FAILED(hr)) return hr;
  if (!pEnum) return E_UNEXPECTED;
  for (;;) {
    CComRef<IPin> pPin;
    ULONG cFetched = 0;
    if (pEnum->Next(1, &pPin, &cFetched) != S_OK || !pPin) return VFW_E_NOT_FOUND;
    if (!PinIs(pPin.Get(), dir, pszName)) continue;
    *ppPin = pPin.Detach();
    return S_OK;
  }
}
