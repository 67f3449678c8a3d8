#include "tools/export_tool/export_session.h"

#include <evcode.h>

#include <cstdio>

#include "tools/export_tool/avi_export.h"
#include "tools/export_tool/console.h"
#include "tools/export_tool/export_plan.h"
#include "tools/export_tool/export_unit.h"
#include "tools/export_tool/interruption.h"
#include "tools/sinks/wav_file_sink.h"
#include "tools/sinks/y4m_file_sink.h"

std::wstring Widen(const std::string& str) {
  const int cch = MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, NULL, 0);
  if (cch <= 0) return std::wstring();
  std::wstring wstr(static_cast<size_t>(cch), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, &wstr[0], cch);
  wstr.resize(static_cast<size_t>(cch) - 1);
  return wstr;
}

std::string Narrow(const std::wstring& wstr) {
  const int cb = WideCharToMultiByte(CP_UTF8, 0, wstr.c_str(), -1, NULL, 0, NULL, NULL);
  if (cb <= 0) return std::string();
  std::string str(static_cast<size_t>(cb), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wstr.c_str(), -1, &str[0], cb, NULL, NULL);
  str.resize(static_cast<size_t>(cb) - 1);
  return str;
}

std::filesystem::path Utf8Path(const std::string& str) { return std::filesystem::u8path(str); }

namespace {

// How often the progress is read while a run waits for its end.
constexpr LONG kProgressIntervalMs = 100;

}  // namespace

std::string ResultText(HRESULT hr) {
  struct Named {
    HRESULT hr;
    const char* pszText;
  };
  static const Named kNames[] = {
      {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "the disk is full"},
      {HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), "the file is too large"},
      {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "the path was not found"},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "the file was not found"},
      {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "the module was not found"},
      {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), "the module has no such export"},
      {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "access denied"},
      {HRESULT_FROM_WIN32(ERROR_TIMEOUT), "timed out"},
      {HRESULT_FROM_WIN32(ERROR_CANCELLED), "interrupted"},
      {HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT),
       "not a module this program can load (one of another architecture?)"},
      {HRESULT_FROM_WIN32(ERROR_INVALID_NAME), "the name is not valid here"},
      {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), "it exists already"},
      {E_POINTER, "a missing pointer"},
      {E_UNEXPECTED, "an unexpected call"},
      {E_ABORT, "aborted"},
      {E_NOINTERFACE, "the object lacks the interface"},
      {REGDB_E_CLASSNOTREG, "the class is not registered"},
      {VFW_E_NOT_FOUND, "not found"},
      {VFW_E_NOT_STOPPED, "the graph is not stopped"},
      {E_ACCESSDENIED, "access denied"},
      {E_OUTOFMEMORY, "out of memory"},
      {E_NOTIMPL, "not implemented"},
      {E_INVALIDARG, "invalid argument"},
      {E_FAIL, "unspecified failure"},
      {VFW_E_NO_ACCEPTABLE_TYPES, "no media type that both sides take"},
      {VFW_E_TYPE_NOT_ACCEPTED, "the media type is not accepted"},
      {VFW_E_NOT_CONNECTED, "not connected"},
      {VFW_E_WRONG_STATE, "the stream did not reach its end"},
      {VT_E_NOT_READY, "the filter is not ready"},
  };
  char sz[16];
  std::snprintf(sz, sizeof(sz), "0x%08lx", static_cast<unsigned long>(static_cast<ULONG>(hr)));
  for (const Named& name : kNames) {
    if (name.hr == hr) return std::string(name.pszText) + " (" + sz + ")";
  }
  // The platform's own words for the rest, never a bare number.
  const std::string strSystem = SystemMessage(hr);
  return (strSystem.empty() ? std::string("an error this tool has no words for") : strSystem) +
         " (" + sz + ")";
}

std::string OutputPath(const std::string& strOutputDir, ExportOutput::Kind eKind, int nStream) {
  // The Y4M and AVI files of one video stream differ in their extension alone, which lets the file
  // run and the AVI run write side by side into the same folder.
  const char* const pszName = eKind == ExportOutput::Avi   ? "video%d.avi"
                              : eKind == ExportOutput::Y4m ? "video%d.y4m"
                                                           : "audio%d.wav";
  char szName[32];
  std::snprintf(szName, sizeof(szName), pszName, nStream);
  return strOutputDir + "/" + szName;
}

// ---- CHostModule

CHostModule::CHostModule(LPCWSTR pszPath) : m_strPath(pszPath) {}

// The filter's code lives in the module, so filters made by CreateFilter must be released before
// this object goes.
CHostModule::~CHostModule() {
  if (m_hModule != NULL) FreeLibrary(m_hModule);
}

HRESULT CHostModule::Load() {
  if (m_hModule != NULL) return S_OK;
  m_hModule = LoadLibraryW(m_strPath.c_str());
  if (m_hModule == NULL) {
    return HResultFromLastError(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  }
  m_pfnCreateObject = reinterpret_cast<CreateObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(m_hModule, "CreateObject")));
  return m_pfnCreateObject != NULL ? S_OK : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

HRESULT CHostModule::CreateFilter(IBaseFilter** ppFilter) const {
  if (ppFilter == NULL) return E_POINTER;
  *ppFilter = NULL;
  // Load has to find the export first; there is no loading on demand here.
  if (m_pfnCreateObject == NULL) return E_UNEXPECTED;
  const HRESULT hr =
      m_pfnCreateObject(CLSID_VantrelSplitter, NULL, reinterpret_cast<void**>(ppFilter));
  // A creation that reports success must come with the object.
  if (SUCCEEDED(hr) && *ppFilter == NULL) return E_POINTER;
  return hr;
}

// ---- CExportSession

CExportSession::CExportSession(const ExportOptions& options, FileOpener opener, FILE* pOut,
                               CStopWatchdog* pWatchdog, DWORD dwStopBoundMs,
                               ULONGLONG ullAviLimitBytes)
    : m_Options(options),
      m_Opener(std::move(opener)),
      m_pOut(pOut),
      m_pWatchdog(pWatchdog),
      m_dwStopBoundMs(dwStopBoundMs),
      m_ullAviLimitBytes(ullAviLimitBytes) {}

CExportSession::~CExportSession() { TearDown(); }

HRESULT CExportSession::Build(const CHostModule& module, ITimelineSource* pTimeline, bool bAvi) {
  m_bAvi = bAvi;
  HRESULT hr = module.CreateFilter(&m_pFilter);
  if (FAILED(hr)) return hr;
  hr = m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl));
  if (FAILED(hr)) return hr;
  if (!m_pControl) return E_POINTER;
  // Registered first, so the trace shows the pins' connections too.
  if (m_pTrace != NULL) m_pTrace->Attach(m_pFilter.Get());
  hr = ApplySettings(pTimeline, bAvi);
  if (FAILED(hr)) return hr;

  hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                        reinterpret_cast<void**>(&m_pGraph));
  if (SUCCEEDED(hr) && !m_pGraph) hr = E_POINTER;
  if (SUCCEEDED(hr)) {
    hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
  }
  if (SUCCEEDED(hr)) {
    hr = m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvents));
  }
  if (SUCCEEDED(hr) && (!m_pMediaControl || !m_pEvents)) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pFilter.Get(), L"Tessor Quen Vantrel");
  if (FAILED(hr)) return hr;
  const HRESULT hrConnected = ConnectWriters(bAvi);
  if (hrConnected != S_OK) return hrConnected;

  // Without a clock the writers take every sample as it comes.
  CComRef<IMediaFilter> pMediaFilter;
  hr = m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter));
  if (SUCCEEDED(hr) && pMediaFilter) hr = pMediaFilter->SetSyncSource(NULL);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CExportSession::ApplySettings(ITimelineSource* pTimeline, bool bAvi) {
  // The AVI is one pass in Export mode: only the export pin offers the VIDEOINFOHEADER form
  // the multiplexer takes.
  m_nPasses = bAvi ? 1 : m_Options.nPasses;
  IQuenVantrel* const pControl = m_pControl.Get();
  pControl->SetBuildMode(bAvi ? static_cast<int>(BuildMode::Export) : m_Options.nBuildMode);
  pControl->SetTimeLimit(m_Options.nTimeLimitMs);
  pControl->SetLegacyFormat(bAvi || m_Options.bLegacyFormat ? 1 : 0);
  // Pass 1 is announced before SetSource, as the two-pass setting shapes the pins too; RunPass
  // sets the number again before each run.
  if (m_nPasses == 2) {
    pControl->SetTwoPass(1, 1);
    // The second pass seeks back to the start of the timeline, where the first pass left the
    // filter's position as well: the seek must go out all the same.
    pControl->SetForceSeek(1);
  }
  // Settings first: they shape the pins SetSource builds.
  return pControl->SetSource(pTimeline);
}

HRESULT CExportSession::ConnectWriters(bool bAvi) {
  CComRef<IEnumPins> pEnum;
  HRESULT hr = m_pFilter->EnumPins(&pEnum);
  if (FAILED(hr)) return hr;
  if (!pEnum) return E_POINTER;
  // The roster has one pin per stream, in stream order; the timeline holds the video first.
  const size_t cVideo = m_Options.video.size();
  const size_t cStreams = cVideo + m_Options.audio.size();
  size_t cPins = 0, cConnected = 0;
  for (;; ++cPins) {
    CComRef<IPin> pPin;
    if (pEnum->Next(1, &pPin, NULL) != S_OK || !pPin) break;
    const bool bVideo = cPins < cVideo;
    if (cPins >= cStreams || !PinIs(pPin.Get(), PINDIR_OUTPUT, bVideo ? L"Video" : L"Audio")) {
      std::fprintf(m_pOut, "the filter's pins do not follow the timeline's streams\n");
      return E_UNEXPECTED;
    }
    if (bAvi && !bVideo) continue;

    ExportOutput output;
    output.eKind = bAvi ? ExportOutput::Avi : bVideo ? ExportOutput::Y4m : ExportOutput::Wav;
    output.nStream = static_cast<int>(bVideo ? cPins : cPins - cVideo);
    output.strPath = OutputPath(m_Options.strOutputDir, output.eKind, output.nStream);
    const std::wstring strPath = Widen(CExportUnit::StagedPath(output.strPath));

    CComRef<CFileWriterSink> pFileWriter;
    CComRef<CStreamFileSink> pStreamWriter;
    if (bAvi) {
      const LONGLONG llFrames = ExpectVideo(m_Options, m_Options.video[cPins]).llFrames;
      hr = ConnectAviExport(m_pGraph.Get(), pPin.Get(), strPath.c_str(), m_Opener, llFrames,
                            m_ullAviLimitBytes, &output.ullEstimatedBytes, &pStreamWriter);
    } else {
      if (bVideo) {
        const VideoStreamOption& video = m_Options.video[cPins];
        CY4mFileSink* pY4m = NULL;
        hr = CY4mFileSink::Create(strPath.c_str(), video.nWidth, video.nHeight, &pY4m, m_Opener);
        pFileWriter.Attach(pY4m);
      } else {
        CWavFileSink* pWav = NULL;
        hr = CWavFileSink::Create(strPath.c_str(), &pWav, m_Opener);
        pFileWriter.Attach(pWav);
      }
      if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(pFileWriter.Get(), strPath.c_str());
      if (SUCCEEDED(hr)) hr = m_pGraph->ConnectDirect(pPin.Get(), pFileWriter->InputPin(), NULL);
      // A writer left unconnected in the graph would report its end at once.
      if (FAILED(hr) && pFileWriter) m_pGraph->RemoveFilter(pFileWriter.Get());
    }
    output.hrConnect = hr;
    if (SUCCEEDED(hr)) ++cConnected;
    m_Outputs.push_back(output);
    m_FileWriters.push_back(pFileWriter);
    m_StreamWriters.push_back(pStreamWriter);
  }
  if (cPins != cStreams) {
    std::fprintf(m_pOut, "the filter built %u pins for %u streams\n",
                 static_cast<unsigned>(cPins), static_cast<unsigned>(cStreams));
    return E_UNEXPECTED;
  }
  return cConnected > 0 ? S_OK : S_FALSE;
}

HRESULT CExportSession::Run(CProgressListener* pProgress, RunEvents* pEvents) {
  m_dwExportStart = GetTickCount();
  for (int nPass = 1; nPass <= m_nPasses; ++nPass) {
    const HRESULT hr = RunPass(nPass, pProgress, pEvents);
    if (FAILED(hr)) return hr;
  }
  if (pProgress != NULL) pProgress->Complete(GetTickCount() - m_dwExportStart);
  return S_OK;
}

HRESULT CExportSession::RunPass(int nPass, CProgressListener* pProgress, RunEvents* pEvents) {
  if (m_nPasses == 2) {
    m_pControl->SetTwoPass(1, nPass);
    if (nPass > 1) {
      // Every pin back to the start: the two-pass pins start there anyway, the audio pins
      // would go on from the end.
      CComRef<IMediaSeeking> pSeeking;
      HRESULT hr =
          m_pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking));
      REFERENCE_TIME rtStart = 0;
      if (SUCCEEDED(hr) && pSeeking) {
        hr = pSeeking->SetPositions(&rtStart, AM_SEEKING_AbsolutePositioning, NULL,
                                    AM_SEEKING_NoPositioning);
      }
      if (FAILED(hr)) return hr;
    }
  }
  const DWORD dwStart = GetTickCount();
  HRESULT hr = m_pMediaControl->Run();
  if (SUCCEEDED(hr)) hr = AwaitCompletion(dwStart, pProgress, pEvents);
  ShowProgress(pProgress);
  HRESULT hrStop = S_OK;
  {
    CStopWatchdog::CScope bound(m_pWatchdog, "stopping the graph", m_dwStopBoundMs);
    // A run that did not complete still has samples on their way: the source stops first,
    // so none is inside a writer (or the multiplexer) while the graph stops it.
    if (FAILED(hr)) m_pFilter->Stop();
    hrStop = m_pMediaControl->Stop();
  }
  return FAILED(hr) ? hr : hrStop;
}

HRESULT CExportSession::AwaitCompletion(DWORD dwStart, CProgressListener* pProgress,
                                        RunEvents* pEvents) {
  const DWORD dwTimeoutMs = static_cast<DWORD>(m_Options.nTimeoutSeconds) * 1000;
  HRESULT hrAborted = S_OK;
  while (GetTickCount() - dwStart < dwTimeoutMs) {
    if (InterruptionRequested() != 0) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    LONG lCode = 0;
    LONG_PTR lParam1 = 0, lParam2 = 0;
    if (m_pEvents->GetEvent(&lCode, &lParam1, &lParam2, kProgressIntervalMs) == S_OK) {
      m_pEvents->FreeEventParams(lCode, lParam1, lParam2);
      // A run that completed after an interruption was asked for is interrupted all the same.
      if (lCode == EC_COMPLETE) {
        return InterruptionRequested() != 0 ? HRESULT_FROM_WIN32(ERROR_CANCELLED) : hrAborted;
      }
      if (lCode == EC_ERRORABORT || lCode == EC_USERABORT) {
        const HRESULT hrAbort = FAILED(static_cast<HRESULT>(lParam1))
                                    ? static_cast<HRESULT>(lParam1)
                                    : E_ABORT;
        // Wine's AVI multiplexer, stopped in the middle of a stream, can read through a null
        // pointer: the AVI's stream runs to its end (the file sink drops what it is given
        // after the failure, so that costs no disk), and the failure is the run's answer.
        if (!m_bAvi) return hrAbort;
        if (SUCCEEDED(hrAborted)) hrAborted = hrAbort;
      }
      if (lCode == VT_EC_FETCH_FAILED) ++pEvents->cFetchFailed;
      if (lCode == VT_EC_DELIVER_FAILED) ++pEvents->cDeliverFailed;
    }
    ShowProgress(pProgress);
  }
  return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
}

void CExportSession::ShowProgress(CProgressListener* pProgress) {
  if (pProgress == NULL) return;
  ProgressSample sample;
  // From the export's start: a pass's own start would make the rate leap at the second pass.
  sample.dwWallMs = GetTickCount() - m_dwExportStart;
  // Until the first sample GetProgress may fail and leave the values as they were: 0.
  m_pControl->GetProgress(&sample.nPercent);
  m_pControl->GetElapsedTime(&sample.nElapsedMs);
  pProgress->Update(sample);
}

void CExportSession::TearDown() {
  ReleaseGraph();
  for (size_t i = 0; i < m_FileWriters.size(); ++i) {
    ExportOutput& output = m_Outputs[i];
    if (m_FileWriters[i]) {
      output.hrOutcome = m_FileWriters[i]->Outcome();
      output.protocolBreaches = m_FileWriters[i]->Violations();
    }
    // The multiplexer wrote its index in its own Stop; only now is the file whole.
    if (m_StreamWriters[i]) output.hrOutcome = m_StreamWriters[i]->Close();
  }
  m_FileWriters.clear();
  m_StreamWriters.clear();
}

void CExportSession::ReleaseGraph() {
  CStopWatchdog::CScope bound(m_pGraph ? m_pWatchdog : NULL, "letting go of the graph",
                              m_dwStopBoundMs);
  if (m_pGraph) {
    if (m_pMediaControl) m_pMediaControl->Stop();
    // Disconnect every pin, then remove the filters: the order the graph itself lets go in.
    std::vector<CComRef<IBaseFilter>> filters;
    CComRef<IEnumFilters> pEnum;
    if (SUCCEEDED(m_pGraph->EnumFilters(&pEnum)) && pEnum) {
      for (;;) {
        CComRef<IBaseFilter> pFilter;
        if (pEnum->Next(1, &pFilter, NULL) != S_OK || !pFilter) break;
        filters.push_back(pFilter);
      }
    }
    for (const CComRef<IBaseFilter>& pFilter : filters) {
      CComRef<IEnumPins> pPins;
      if (FAILED(pFilter->EnumPins(&pPins)) || !pPins) continue;
      for (;;) {
        CComRef<IPin> pPin, pPeer;
        if (pPins->Next(1, &pPin, NULL) != S_OK || !pPin) break;
        if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer) m_pGraph->Disconnect(pPin.Get());
      }
    }
    for (const CComRef<IBaseFilter>& pFilter : filters) {
      m_pGraph->RemoveFilter(pFilter.Get());
      pFilter->SetSyncSource(NULL);
    }
  }
  m_pEvents.Release();
  m_pMediaControl.Release();
  m_pGraph.Release();
  m_pControl.Release();
  m_pFilter.Release();
}
