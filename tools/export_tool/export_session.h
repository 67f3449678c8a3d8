// One export through the filter, done as a host does it: the module loaded by path
// (LoadLibrary, then its CreateObject export, no registration), the settings given before the
// timeline is bound, every pin connected to a writer of its own in the platform's filter graph,
// the graph run without a clock (an export goes as fast as the writers take it) once per pass,
// and the run awaited through the graph's events: EC_COMPLETE within a bound, or the abort a
// writer raises when a file cannot be written.
//
// Order of release: the graph lets go of the filters, then the session its filter, then the
// module is freed; the timeline outlives all of them.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "baseclasses/streams.h"
#include "quenVantrel.h"
#include "tools/export_tool/export_diagnostics.h"
#include "tools/export_tool/export_options.h"
#include "tools/export_tool/progress_display.h"
#include "tools/export_tool/stop_watchdog.h"
#include "tools/sinks/file_writer_sink.h"
#include "tools/sinks/output_file.h"
#include "tools/sinks/stream_file_sink.h"

// The module, loaded for as long as this object lives.
class CHostModule {
 public:
  explicit CHostModule(LPCWSTR pszPath);
  ~CHostModule();
  CHostModule(const CHostModule&) = delete;
  CHostModule& operator=(const CHostModule&) = delete;

  // S_OK, or the loader's error for the module or its CreateObject export.
  HRESULT Load();
  // CreateObject(CLSID_VantrelSplitter): a filter with one reference.
  HRESULT CreateFilter(IBaseFilter** ppFilter) const;

 private:
  typedef HRESULT(STDAPICALLTYPE* CreateObjectFn)(REFCLSID rclsid, void* pReserved, void** ppv);

  const std::wstring m_strPath;
  HMODULE m_hModule = NULL;
  CreateObjectFn m_pfnCreateObject = NULL;
};

// One file an export writes, and how far it got.
struct ExportOutput {
  enum Kind { Y4m, Wav, Avi };
  Kind eKind = Wav;
  int nStream = 0;        // among the streams of its kind (video for Y4m and Avi)
  std::string strPath;    // the final name; written and read back under its staged name
                          // (CExportUnit::StagedPath)
  HRESULT hrConnect = S_OK;  // the pin's connection into its writer
  HRESULT hrOutcome = S_FALSE;  // S_OK: published under its staged name
  ULONGLONG ullEstimatedBytes = 0;  // an AVI's size, worked out before it is connected
  // What the writer found wrong in the order of the calls it received (a breach of the stream
  // protocol by the pin): such an output does not count as written, whatever its file holds.
  std::vector<std::string> protocolBreaches;
};

// Where an output goes: "<folder>/video0.y4m", "audio0.wav", "video0.avi".
std::string OutputPath(const std::string& strOutputDir, ExportOutput::Kind eKind, int nStream);

// What the graph told during a run, besides its end.
struct RunEvents {
  LONG cFetchFailed = 0;    // VT_EC_FETCH_FAILED
  LONG cDeliverFailed = 0;  // VT_EC_DELIVER_FAILED
};

class CExportSession {
 public:
  // Writes into the options' folder with opener (tests pass one that fails), each file under its
  // staged name; reports on pOut. The graph's Stop and teardown run under pWatchdog (may be
  // NULL), each bounded by dwStopBoundMs. An AVI that would pass ullAviLimitBytes (0: none) is
  // not connected: its output says HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE).
  CExportSession(const ExportOptions& options, FileOpener opener, FILE* pOut,
                 CStopWatchdog* pWatchdog = NULL, DWORD dwStopBoundMs = 30000,
                 ULONGLONG ullAviLimitBytes = 0);
  ~CExportSession();  // TearDown
  CExportSession(const CExportSession&) = delete;
  CExportSession& operator=(const CExportSession&) = delete;

  // A filter from the module with the settings and the timeline bound, in a new graph with a
  // writer connected to each pin: Y4M and WAV files, or with bAvi the video pins into AVI files
  // (audio pins stay unconnected). A pin whose writer refuses it is recorded in its output, not
  // a failure of the whole; S_FALSE when no pin connected, so there is nothing to run.
  HRESULT Build(const CHostModule& module, ITimelineSource* pTimeline, bool bAvi);
  // The trace the filter writes into from its creation on (before Build; outlives the session).
  void SetTrace(const CExportTrace* pTrace) { m_pTrace = pTrace; }
  // The filter's counters of every pin (--stats), before TearDown.
  HRESULT PrintCounters(FILE* pOut) const { return PrintPinCounters(m_pFilter.Get(), pOut); }
  // Every pass, each to its EC_COMPLETE; the first failure ends the export, and so does an
  // interruption (interruption.h): HRESULT_FROM_WIN32(ERROR_CANCELLED).
  // pProgress (may be NULL) hears every tenth of a second, and Complete at the end.
  HRESULT Run(CProgressListener* pProgress, RunEvents* pEvents);
  // Stops, empties and releases the graph and the filter; publishes the AVI files. Safe twice.
  void TearDown();

  // Each output's state; final after TearDown.
  const std::vector<ExportOutput>& Outputs() const { return m_Outputs; }

 private:
  HRESULT ApplySettings(ITimelineSource* pTimeline, bool bAvi);
  HRESULT ConnectWriters(bool bAvi);
  HRESULT RunPass(int nPass, CProgressListener* pProgress, RunEvents* pEvents);
  HRESULT AwaitCompletion(DWORD dwStart, CProgressListener* pProgress, RunEvents* pEvents);
  void ShowProgress(CProgressListener* pProgress);
  // Stops and empties the graph, then lets go of it and of the filter.
  void ReleaseGraph();

  const ExportOptions m_Options;
  const FileOpener m_Opener;
  FILE* const m_pOut;
  CStopWatchdog* const m_pWatchdog;
  const DWORD m_dwStopBoundMs;
  const ULONGLONG m_ullAviLimitBytes;
  int m_nPasses = 1;
  bool m_bAvi = false;
  DWORD m_dwExportStart = 0;  // the first pass's start: the progress's wall time
  const CExportTrace* m_pTrace = NULL;

  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CComRef<IGraphBuilder> m_pGraph;
  CComRef<IMediaControl> m_pMediaControl;
  CComRef<IMediaEvent> m_pEvents;
  std::vector<ExportOutput> m_Outputs;
  // Parallel to m_Outputs: the writer of each, or NULL when it was not made.
  std::vector<CComRef<CFileWriterSink>> m_FileWriters;
  std::vector<CComRef<CStreamFileSink>> m_StreamWriters;
};

// Text of the command line and the tool's own (UTF-8, on every target) in the form the
// platform's wide calls take, and back; and a path for the standard library's files.
std::wstring Widen(const std::string& str);
std::string Narrow(const std::wstring& wstr);
std::filesystem::path Utf8Path(const std::string& str);

// "the disk is full (0x80070070)": words for every code, the platform's where the tool has
// none of its own.
std::string ResultText(HRESULT hr);
