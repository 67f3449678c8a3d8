// The export demo: what a host does to export a timeline's audio through the filter.
//
// It loads quenVantrel the way a host does without registration (LoadLibrary, CreateObject),
// binds the reference host's tone timeline in Export mode, connects every "Audio" pin to a
// checking renderer inside the platform's filter graph, runs the graph without a clock (an export
// runs as fast as downstream takes samples), reports progress and elapsed time while it runs,
// and checks at EC_COMPLETE that every sample arrived with abutting times and the right bytes.
//
//   vt_export_demo [module path]      exit code 0 when the export is complete and intact
#include <cstdio>
#include <cwchar>
#include <vector>

#include "baseclasses/streams.h"
#include "quenVantrel.h"
#include "tools/export_demo/checking_renderer.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

const int kTimelineMs = 30000;
const DWORD kMaxWaitMs = 120000;

typedef HRESULT(STDAPICALLTYPE* CreateObjectFn)(REFCLSID rclsid, void* pReserved, void** ppv);

// Keeps the module loaded while the filter lives; released last.
class CModule {
 public:
  explicit CModule(const WCHAR* pPath) : m_hModule(LoadLibraryW(pPath)) {}
  ~CModule() {
    if (m_hModule != NULL) FreeLibrary(m_hModule);
  }
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  HRESULT CreateFilter(IBaseFilter** ppFilter) const {
    if (m_hModule == NULL) return HRESULT_FROM_WIN32(GetLastError());
    CreateObjectFn pfnCreate =
        reinterpret_cast<CreateObjectFn>(reinterpret_cast<void*>(GetProcAddress(m_hModule, "CreateObject")));
    if (pfnCreate == NULL) return HRESULT_FROM_WIN32(GetLastError());
    return pfnCreate(CLSID_VantrelSplitter, NULL, reinterpret_cast<void**>(ppFilter));
  }

 private:
  HMODULE m_hModule;
};

class CComApartment {
 public:
  CComApartment() : m_hr(CoInitializeEx(NULL, COINIT_MULTITHREADED)) {}
  ~CComApartment() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};

int Fail(const char* pWhat, HRESULT hr) {
  std::printf("export demo: %s failed (0x%08lx)\n", pWhat, static_cast<unsigned long>(hr));
  return 1;
}

// Connects every output pin of the source to a new checking renderer, in pin order; the stream
// of each pin is its position among the source's pins (the tone timeline's streams are all
// audio and all selected).
HRESULT ConnectRenderers(IGraphBuilder* pGraph, IBaseFilter* pSource,
                         const CReferenceTimeline& timeline,
                         std::vector<CComRef<CCheckingRenderer>>& renderers) {
  CComRef<IEnumPins> pEnum;
  HRESULT hr = pSource->EnumPins(&pEnum);
  if (FAILED(hr)) return hr;
  CComRef<IPin> pPin;
  int nStream = 0;
  while (pEnum->Next(1, &pPin, NULL) == S_OK) {
    CComRef<CCheckingRenderer> pRenderer;
    hr = CCheckingRenderer::Create(&timeline, nStream, &pRenderer);
    if (FAILED(hr)) return hr;
    WCHAR szName[32];
    std::swprintf(szName, 32, L"renderer %d", nStream);
    hr = pGraph->AddFilter(pRenderer.Get(), szName);
    if (FAILED(hr)) return hr;
    hr = pGraph->ConnectDirect(pPin.Get(), pRenderer->InputPin(), NULL);
    if (FAILED(hr)) return hr;
    renderers.push_back(pRenderer);
    ++nStream;
  }
  return nStream > 0 ? S_OK : VFW_E_NOT_CONNECTED;
}

// Runs until EC_COMPLETE or a failure event, printing progress as it grows.
HRESULT RunToCompletion(IGraphBuilder* pGraph, IQuenVantrel* pControl) {
  CComRef<IMediaControl> pMediaControl;
  CComRef<IMediaEvent> pEvent;
  HRESULT hr = pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pMediaControl));
  if (SUCCEEDED(hr)) hr = pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pEvent));
  if (FAILED(hr)) return hr;

  const DWORD dwStart = GetTickCount();
  hr = pMediaControl->Run();
  if (FAILED(hr)) return hr;
  int nLastPercent = -1;
  HRESULT hrResult = E_ABORT;
  while (GetTickCount() - dwStart < kMaxWaitMs) {
    LONG lCode = 0;
    LONG_PTR lParam1 = 0, lParam2 = 0;
    if (pEvent->GetEvent(&lCode, &lParam1, &lParam2, 100) == S_OK) {
      pEvent->FreeEventParams(lCode, lParam1, lParam2);
      if (lCode == EC_COMPLETE) {
        hrResult = S_OK;
        break;
      }
      if (lCode == VT_EC_FETCH_FAILED || lCode == VT_EC_DELIVER_FAILED) {
        std::printf("  graph event 0x%08lx\n", static_cast<unsigned long>(lCode));
      }
      if (lCode == EC_ERRORABORT || lCode == EC_USERABORT) {
        hrResult = static_cast<HRESULT>(lParam1);
        break;
      }
    }
    int nPercent = 0, nElapsedMs = 0;
    if (pControl->GetProgress(&nPercent) == S_OK && nPercent / 10 != nLastPercent / 10) {
      pControl->GetElapsedTime(&nElapsedMs);
      std::printf("  progress %3d%%  elapsed %6d ms of timeline\n", nPercent, nElapsedMs);
      nLastPercent = nPercent;
    }
  }
  const DWORD dwWall = GetTickCount() - dwStart;
  int nPercent = 0, nElapsedMs = 0;
  pControl->GetProgress(&nPercent);
  pControl->GetElapsedTime(&nElapsedMs);
  std::printf("  finished: progress %d%%, elapsed %d ms of timeline in %lu ms wall time\n",
              nPercent, nElapsedMs, static_cast<unsigned long>(dwWall));
  pMediaControl->Stop();
  return hrResult;
}

}  // namespace

int RunDemo(const WCHAR* pModulePath) {
  CComApartment apartment;
  if (FAILED(apartment.Result())) return Fail("CoInitializeEx", apartment.Result());

  CReferenceTimeline timeline(kTimelineMs);
  if (FAILED(timeline.AddToneStream(48000, 2, 440)) || FAILED(timeline.AddToneStream(44100, 1, 1000))) {
    return Fail("building the timeline", E_FAIL);
  }

  CModule module(pModulePath);
  int nExit = 1;
  {
    CComRef<IBaseFilter> pSource;
    HRESULT hr = module.CreateFilter(&pSource);
    if (FAILED(hr)) return Fail("loading the filter (LoadLibrary + CreateObject)", hr);
    CComRef<IQuenVantrel> pControl;
    hr = pSource->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&pControl));
    if (FAILED(hr)) return Fail("QueryInterface(IQuenVantrel)", hr);

    // Settings first: they shape the pins that SetSource builds.
    pControl->SetBuildMode(BuildMode::Export);
    pControl->SetWorkerPriority(THREAD_PRIORITY_BELOW_NORMAL);
    hr = pControl->SetSource(&timeline);
    if (FAILED(hr)) return Fail("SetSource", hr);

    CComRef<IGraphBuilder> pGraph;
    hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(&pGraph));
    if (FAILED(hr)) return Fail("creating the filter graph", hr);
    hr = pGraph->AddFilter(pSource.Get(), L"Tessor Quen Vantrel");
    if (FAILED(hr)) return Fail("AddFilter", hr);
    std::vector<CComRef<CCheckingRenderer>> renderers;
    hr = ConnectRenderers(pGraph.Get(), pSource.Get(), timeline, renderers);
    if (FAILED(hr)) return Fail("connecting the audio pins", hr);
    CComRef<IMediaFilter> pMediaFilter;
    if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter)))) {
      pMediaFilter->SetSyncSource(NULL);
    }

    std::printf("export demo: %d ms timeline, %d audio streams, Export mode\n", kTimelineMs,
                static_cast<int>(renderers.size()));
    hr = RunToCompletion(pGraph.Get(), pControl.Get());
    if (FAILED(hr)) return Fail("the export", hr);

    nExit = 0;
    for (size_t i = 0; i < renderers.size(); ++i) {
      const CheckedStream results = renderers[i]->Results();
      const WAVEFORMATEX* pwfx = timeline.Format(static_cast<int>(i));
      const LONGLONG cbExpected = static_cast<LONGLONG>(kTimelineMs) * pwfx->nAvgBytesPerSec / 1000;
      const bool bIntact = results.bEndOfStream && results.nGaps == 0 && results.nBadBytes == 0 &&
                           results.cbBytes == cbExpected && results.rtEnd == kTimelineMs * 10000LL;
      std::printf("  stream %d: %lu Hz x %u: %ld samples, %lld of %lld bytes, %ld gaps, %ld bad, ends at %lld ms: %s\n",
                  static_cast<int>(i), static_cast<unsigned long>(pwfx->nSamplesPerSec),
                  pwfx->nChannels, static_cast<long>(results.nSamples),
                  static_cast<long long>(results.cbBytes), static_cast<long long>(cbExpected),
                  static_cast<long>(results.nGaps), static_cast<long>(results.nBadBytes),
                  static_cast<long long>(results.rtEnd / 10000), bIntact ? "intact" : "DAMAGED");
      if (!bIntact) nExit = 1;
    }
    // The graph releases its filters; the module stays loaded until the filter is gone.
  }
  std::printf("export demo: %s\n", nExit == 0 ? "export complete" : "export FAILED");
  return nExit;
}

int main(int argc, char** argv) {
  std::vector<WCHAR> path;
  if (argc > 1) {
    const int cch = MultiByteToWideChar(CP_ACP, 0, argv[1], -1, NULL, 0);
    if (cch <= 0) return Fail("reading the module path", E_INVALIDARG);
    path.resize(static_cast<size_t>(cch));
    MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path.data(), cch);
  } else {
    const WCHAR szDefault[] = VT_MODULE_FILE_NAME;
    path.assign(szDefault, szDefault + sizeof(szDefault) / sizeof(WCHAR));
  }
  return RunDemo(path.data());
}
