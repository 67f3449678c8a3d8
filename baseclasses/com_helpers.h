// The small COM and Win32 helpers every layer above the kit uses: a thread's COM apartment held
// for a scope, the HRESULT of a failed Win32 call, and a filter's pin found by direction and name.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

// COM on the current thread for the life of a scope; CoUninitialize only when the entry
// succeeded (RPC_E_CHANGED_MODE leaves the thread as it was).
class CComApartment {
 public:
  explicit CComApartment(DWORD dwCoInit = COINIT_MULTITHREADED)
      : m_hr(CoInitializeEx(NULL, dwCoInit)) {}
  ~CComApartment() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  CComApartment(const CComApartment&) = delete;
  CComApartment& operator=(const CComApartment&) = delete;

  HRESULT Result() const { return m_hr; }

 private:
  const HRESULT m_hr;
};

// The thread's last error as an HRESULT, for a Win32 call that has just failed. A call that
// failed without setting one still fails: hrWithoutError then.
inline HRESULT HResultFromLastError(HRESULT hrWithoutError = E_FAIL) {
  const DWORD dwError = GetLastError();
  return dwError != ERROR_SUCCESS ? HRESULT_FROM_WIN32(dwError) : hrWithoutError;
}

// Whether pPin has this direction and, when pszName is given, that name (QueryPinInfo's
// achName). A pin that cannot say is neither.
bool PinIs(IPin* pPin, PIN_DIRECTION dir, LPCWSTR pszName);

// The first pin of pFilter that PinIs dir and pszName, with a reference. E_POINTER;
// VFW_E_NOT_FOUND when there is none.
HRESULT FindPin(IBaseFilter* pFilter, PIN_DIRECTION dir, LPCWSTR pszName, IPin** ppPin);
