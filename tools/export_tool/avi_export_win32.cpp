// The platform's AVI Mux. Wine's crashes when one of its inputs is reconnected, which a change of
// its interleaving mode or a connection of its output after an input both do, so the order below
// is the only one used.
#include "tools/export_tool/avi_export.h"

#include "baseclasses/streams.h"

namespace {

// The pin's first offer the multiplexer can take: uncompressed video in a whole
// VIDEOINFOHEADER with a frame length, which the multiplexer divides by (a type without one
// crashes it). VFW_E_NO_ACCEPTABLE_TYPES when the pin offers none.
HRESULT FindMuxType(IPin* pPin, CMediaType* pmt) {
  CComRef<IEnumMediaTypes> pEnum;
  HRESULT hr = pPin->EnumMediaTypes(&pEnum);
  if (FAILED(hr)) return hr;
  if (!pEnum) return E_POINTER;
  for (;;) {
    AM_MEDIA_TYPE* pType = NULL;
    if (pEnum->Next(1, &pType, NULL) != S_OK || pType == NULL) return VFW_E_NO_ACCEPTABLE_TYPES;
    const bool bUsable = pType->majortype == MEDIATYPE_Video &&
                         pType->formattype == FORMAT_VideoInfo && pType->pbFormat != NULL &&
                         pType->cbFormat >= sizeof(VIDEOINFOHEADER) &&
                         reinterpret_cast<const VIDEOINFOHEADER*>(pType->pbFormat)
                                 ->AvgTimePerFrame > 0;
    if (bUsable) hr = pmt->Set(*pType);
    DeleteMediaType(pType);
    if (bUsable) return hr;
  }
}

}  // namespace

bool AviExportAvailable() { return true; }

ULONGLONG AviFileLimitBytes() {
  // Wine's ntdll exports its version; Windows' multiplexer writes the extended index itself.
  const HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
  const bool bWine = hNtdll != NULL && GetProcAddress(hNtdll, "wine_get_version") != NULL;
  return bWine ? 0x80000000ULL : 0;
}

HRESULT ConnectAviExport(IGraphBuilder* pGraph, IPin* pVideoPin, LPCWSTR pszPath,
                         FileOpener opener, LONGLONG llFrames, ULONGLONG ullLimitBytes,
                         ULONGLONG* pcbFile, CStreamFileSink** ppSink) {
  if (pGraph == NULL || pVideoPin == NULL || ppSink == NULL || pcbFile == NULL) return E_POINTER;
  *ppSink = NULL;
  *pcbFile = 0;
  CMediaType mt;
  HRESULT hr = FindMuxType(pVideoPin, &mt);
  if (FAILED(hr)) return hr;
  const VIDEOINFOHEADER* pvih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
  *pcbFile = AviFileBytes(llFrames, pvih->bmiHeader.biSizeImage != 0
                                        ? pvih->bmiHeader.biSizeImage
                                        : mt.GetSampleSize());
  if (ullLimitBytes != 0 && *pcbFile > ullLimitBytes) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  CComRef<IBaseFilter> pMux;
  hr = CoCreateInstance(CLSID_AviDest, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&pMux));
  if (FAILED(hr)) return hr;
  if (!pMux) return E_POINTER;
  hr = pGraph->AddFilter(pMux.Get(), L"AVI Mux");
  if (FAILED(hr)) return hr;
  // The default mode makes Run fail; it must be set while nothing is connected.
  CComRef<IConfigInterleaving> pInterleaving;
  hr = pMux->QueryInterface(IID_IConfigInterleaving, reinterpret_cast<void**>(&pInterleaving));
  if (SUCCEEDED(hr)) hr = pInterleaving->put_Mode(INTERLEAVE_FULL);
  CComRef<CStreamFileSink> pSink;
  if (SUCCEEDED(hr)) hr = CStreamFileSink::Create(pszPath, &pSink, opener);
  if (FAILED(hr)) {
    pGraph->RemoveFilter(pMux.Get());
    return hr;
  }
  hr = pGraph->AddFilter(pSink.Get(), L"AVI file");
  if (FAILED(hr)) {
    pGraph->RemoveFilter(pMux.Get());
    return hr;
  }
  CComRef<IPin> pMuxOut, pMuxIn;
  hr = FindPin(pMux.Get(), PINDIR_OUTPUT, NULL, &pMuxOut);
  if (SUCCEEDED(hr)) hr = pGraph->ConnectDirect(pMuxOut.Get(), pSink->InputPin(), NULL);
  if (SUCCEEDED(hr)) hr = FindPin(pMux.Get(), PINDIR_INPUT, NULL, &pMuxIn);
  if (SUCCEEDED(hr)) hr = pGraph->ConnectDirect(pVideoPin, pMuxIn.Get(), &mt);
  if (FAILED(hr)) {
    // A multiplexer without its input would keep the run from ever completing.
    pGraph->RemoveFilter(pSink.Get());
    pGraph->RemoveFilter(pMux.Get());
    return hr;
  }
  *ppSink = pSink.Detach();
  return S_OK;
}
