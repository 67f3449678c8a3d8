// The COM server: the factory table the base classes serve from, the filter's setup record, and
// the six exports. The server machinery (class factory, object counts, self-registration) is the
// base classes'; this file only supplies what is particular to the module. Nothing here may let a
// C++ exception out: every export is a boundary a foreign caller crosses.
#include "baseclasses/streams.h"
#include "filter/vantrel_splitter.h"
#include "quenVantrel.h"

namespace {

const WCHAR kFilterName[] = L"Tessor Quen Vantrel";

// Registered in the mapper's default category, with no pins: hosts build the filter themselves
// and never let the graph's intelligent connect pick it.
const AMOVIESETUP_FILTER kSetupFilter = {
    &CLSID_VantrelSplitter, kFilterName, MERIT_NORMAL, 0, NULL};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_VantrelSplitter, CVantrelSplitter::CreateInstance, NULL, &kSetupFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved) {
  return DllEntryPoint(hInstance, dwReason, pvReserved);
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return KitDllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return KitDllCanUnloadNow(); }

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

// Direct creation without registration: one reference on IBaseFilter for the caller. The second
// argument is reserved; the out pointer is left alone when E_FAIL is returned.
STDAPI CreateObject(REFCLSID rclsid, void* pReserved, void** ppv) {
  if (!IsEqualCLSID(rclsid, CLSID_VantrelSplitter)) return E_FAIL;
  HRESULT hr = S_OK;
  CUnknown* pFilter = CVantrelSplitter::CreateInstance(NULL, &hr);
  if (pFilter == NULL) return E_FAIL;
  hr = pFilter->NonDelegatingQueryInterface(IID_IBaseFilter, ppv);
  if (FAILED(hr)) {
    // Nobody holds the new object: take and drop a reference so it is deleted.
    pFilter->NonDelegatingAddRef();
    pFilter->NonDelegatingRelease();
  }
  return hr;
}
