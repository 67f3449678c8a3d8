/*
 * Carries one command-line export from its options to an exit code. It prepares the output folder,
 * builds the reference timeline, loads the filter's module and runs one CExportSession for the Y4M
 * and WAV files, then a second for the AVI if it is wanted and possible. Both sessions append
 * their outputs to one list, whose files are checked one by one under their staged names.
 * CExportUnit::Commit gives them their final names only when no check failed. The crash handler
 * and the stop watchdog share that unit, so either can discard the files and end the process when
 * the normal path is blocked.
 */
#include "tools/export_tool/export_tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "tools/export_tool/avi_export.h"
#include "tools/export_tool/console.h"
#include "tools/export_tool/export_plan.h"
#include "tools/export_tool/export_session.h"
#include "tools/export_tool/export_unit.h"
#include "tools/export_tool/interruption.h"
#include "tools/export_tool/output_check.h"
#include "tools/export_tool/progress_report.h"
#include "tools/export_tool/stop_watchdog.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

void PrintPlan(const ExportOptions& options, FILE* pOut) {
  std::fprintf(pOut, "vt_export: %.3f s timeline in %s mode, %d pass%s",
               options.nDurationMs / 1000.0, BuildModeName(options.nBuildMode), options.nPasses,
               options.nPasses == 1 ? "" : "es");
  // Zero means no limit, as it does for the run length in RunSession.
  if (options.nTimeLimitMs > 0) std::fprintf(pOut, ", limit %.3f s", options.nTimeLimitMs / 1000.0);
  std::fprintf(pOut, "\n");
  for (const VideoStreamOption& video : options.video) {
    std::fprintf(pOut, "  video %dx%d at %g fps", video.nWidth, video.nHeight,
                 video.dFramesPerSecond);
    if (video.nAspectX > 0) std::fprintf(pOut, ", picture %d:%d", video.nAspectX, video.nAspectY);
    std::fprintf(pOut, "\n");
  }
  for (const AudioStreamOption& audio : options.audio) {
    std::fprintf(pOut, "  audio %d Hz x %d\n", audio.nSamplesPerSec, audio.nChannels);
  }
}

// The folder exists and a file can be made in it; otherwise says why. *pbMade: this run made it.
bool PrepareOutputFolder(const std::string& strDir, const FileOpener& opener, FILE* pErr,
                         bool* pbMade) {
  std::error_code error;
  *pbMade = std::filesystem::create_directories(Utf8Path(strDir), error);
  // create_directories returns false for a folder that was already there as well as for a failure,
  // so the error code, not *pbMade, decides whether it worked.
  if (error) {
    std::fprintf(pErr, "vt_export: cannot make the output folder %s: %s\n", strDir.c_str(),
                 error.message().c_str());
    return false;
  }
  // The probe goes through the same opener as the writers' files, so a folder that takes no files
  // is found out before a timeline or graph is built.
  const std::wstring strProbe = Widen(strDir + "/.vt_export_probe");
  std::unique_ptr<COutputFile> pFile;
  const HRESULT hr = opener(strProbe.c_str(), &pFile);
  if (FAILED(hr) || !pFile) {
    std::fprintf(pErr, "vt_export: cannot write into %s: %s\n", strDir.c_str(),
                 ResultText(FAILED(hr) ? hr : E_POINTER).c_str());
    // Only a folder this run made is taken away again; the filesystem's remove deletes a directory
    // only when it is empty.
    if (*pbMade) std::filesystem::remove(Utf8Path(strDir), error);
    return false;
  }
  pFile->Close();
  DeletePlatformFile(strProbe.c_str());
  return true;
}

// Every file this run may write, under its final name.
std::vector<std::string> FinalPaths(const ExportOptions& options) {
  // RunExportTool needs this list before anything is written, to refuse an unwanted overwrite. Two
  // videos and one audio stream with the AVI available give video0.y4m, video0.avi, video1.y4m,
  // video1.avi and audio0.wav.
  std::vector<std::string> paths;
  for (int i = 0; i < static_cast<int>(options.video.size()); ++i) {
    paths.push_back(OutputPath(options.strOutputDir, ExportOutput::Y4m, i));
    if (options.bAvi && AviExportAvailable()) {
      paths.push_back(OutputPath(options.strOutputDir, ExportOutput::Avi, i));
    }
  }
  for (int i = 0; i < static_cast<int>(options.audio.size()); ++i) {
    paths.push_back(OutputPath(options.strOutputDir, ExportOutput::Wav, i));
  }
  return paths;
}

// CExportSession::ConnectWriters takes the first options.video.size() pins for video and the rest
// for audio, and fails the build when a pin does not match. Adding the streams in another order
// would therefore stop every export that has both kinds. The first stream that cannot be added
// ends the work with its error.
HRESULT BuildTimeline(const ExportOptions& options, CReferenceTimeline* pTimeline) {
  // The video first: the roster's pins follow the streams' order.
  for (const VideoStreamOption& video : options.video) {
    const HRESULT hr = pTimeline->AddVideoStream(video);
    if (FAILED(hr)) return hr;
  }
  for (const AudioStreamOption& audio : options.audio) {
    // A quiet tone to listen to, its position code in the low bits for the check.
    const HRESULT hr = pTimeline->AddTonedCodeStream(static_cast<DWORD>(audio.nSamplesPerSec),
                                                     static_cast<WORD>(audio.nChannels));
    if (FAILED(hr)) return hr;
  }
  // Time-exact fetches, as an editing engine offers them to an export.
  ReferenceFaces faces;
  faces.bFrameSourceEx = true;
  pTimeline->SetFaces(faces);
  return S_OK;
}

// The progress on standard error is a bar (redrawn in place), not lines.
bool ProgressIsBar(const ExportOptions& options, const ToolEnvironment& environment) {
  // Left to itself, the tool draws a bar only on a terminal, because redrawing in place makes no
  // sense in a redirected log.
  return options.eProgress == ProgressStyle::Bar ||
         (options.eProgress == ProgressStyle::Automatic && environment.bTerminal);
}

// Returns a pointer into strPath, not a copy, so it is valid only while that string lives
// unchanged. For "out/video0.y4m" the last slash is at 3 and the result starts at 4: "video0.y4m".
// Without a slash the whole string is the name.
const char* FileName(const std::string& strPath) {
  const size_t at = strPath.find_last_of('/');
  return strPath.c_str() + (at == std::string::npos ? 0 : at + 1);
}

// One export into the outputs; false when it failed (the reason printed).
bool RunSession(const ExportOptions& options, const ToolEnvironment& environment,
                const CHostModule& module, CReferenceTimeline* pTimeline, bool bAvi,
                CStopWatchdog* pWatchdog, CProgressReport* pReport, const CExportTrace& trace,
                std::vector<ExportOutput>* pOutputs) {
  // Despite its name this is the error stream: a session's messages stay out of environment.pOut,
  // which carries the final listing and, for a progress file of "-", the progress report.
  FILE* const pOut = environment.pErr;
  CExportSession session(options, environment.opener, pOut, pWatchdog,
                         environment.dwStopBoundMs, environment.ullAviLimitBytes);
  // Must come before Build, which attaches the trace as soon as it has the filter and before any
  // pin connects.
  session.SetTrace(&trace);
  HRESULT hr = session.Build(module, pTimeline, bAvi);
  // Read whether or not Build succeeded: a pin that its writer refused is recorded in its output
  // and does not by itself make hr a failure.
  for (const ExportOutput& output : session.Outputs()) {
    if (output.hrConnect == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) {
      std::fprintf(pOut,
                   "vt_export: warning: %s would be %.2f GB, past the %.2f GB this platform's "
                   "AVI multiplexer writes whole (it writes no extended index, so a player would "
                   "read only its first part); the AVI is not made, the Y4M file holds the "
                   "video\n",
                   FileName(output.strPath), output.ullEstimatedBytes / 1e9,
                   environment.ullAviLimitBytes / 1e9);
    } else if (FAILED(output.hrConnect)) {
      std::fprintf(pOut, "  %s: its pin does not connect to the writer: %s\n",
                   FileName(output.strPath), ResultText(output.hrConnect).c_str());
    }
  }
  if (hr == S_FALSE) {
    // A refused AVI was said above; anything else left no pin connected.
    const std::vector<ExportOutput>& outputs = session.Outputs();
    const bool bRefused = std::any_of(outputs.begin(), outputs.end(), [](const ExportOutput& o) {
      return o.hrConnect == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    });
    if (!bRefused) {
      std::fprintf(pOut, "%s export: no pin connected, nothing to run\n", bAvi ? "AVI" : "file");
    }
    // S_FALSE from Build means there is nothing to run, which is not a failure of the session. The
    // outputs still reach the caller's list, where CheckOutput rejects those that failed to
    // connect for a reason other than size.
    hr = S_OK;
  } else if (SUCCEEDED(hr)) {
    // The progress totals follow the first video stream alone; with audio only, the frame count
    // and the rate are 0.
    const VideoExpectation video =
        options.video.empty() ? VideoExpectation() : ExpectVideo(options, options.video[0]);
    // ApplySettings makes the AVI in a single pass whatever the options say, so its totals must
    // not count a second one.
    const int nPasses = bAvi ? 1 : options.nPasses;
    const double dFps = options.video.empty() ? 0 : options.video[0].dFramesPerSecond;
    // A limit counts only when it is shorter than the timeline. A 10000 ms timeline limited to
    // 4000 ms gives 4000 here, and two passes make the total 8000.
    const int nRunMs = options.nTimeLimitMs > 0 && options.nTimeLimitMs < options.nDurationMs
                           ? options.nTimeLimitMs
                           : options.nDurationMs;
    const bool bShown = options.eProgress != ProgressStyle::None &&
                        options.eVerbosity != Verbosity::Quiet;
    CProgressDisplay display(pOut, ProgressIsBar(options, environment), dFps, video.llFrames * nPasses, nRunMs * nPasses,
                             environment.nColumns);
    CProgressFanOut listeners;
    if (bShown) listeners.Add(&display);
    // The report listens beside the display and does not depend on the verbosity or the progress
    // style, which govern only what the error stream shows.
    if (pReport != nullptr) {
      pReport->StartRun(bAvi ? "avi" : "file", dFps, video.llFrames * nPasses, nRunMs * nPasses);
      listeners.Add(pReport);
    }
    if (options.eVerbosity != Verbosity::Quiet) {
      std::fprintf(pOut, "%s export:\n", bAvi ? "AVI" : "file");
    }
    RunEvents events;
    hr = session.Run(&listeners, &events);
    if (bShown) display.Finish();
    if (events.cFetchFailed > 0 || events.cDeliverFailed > 0) {
      std::fprintf(pOut, "  the filter reported %ld failed fetches and %ld failed deliveries\n",
                   static_cast<long>(events.cFetchFailed),
                   static_cast<long>(events.cDeliverFailed));
    }
    // The counters are read through the filter, which TearDown releases, so this cannot move below
    // it.
    if (options.bStats) session.PrintCounters(pOut);
  }
  // The outcomes and protocol breaches are filled in here, once the graph has let go of the
  // writers; an AVI is whole only after the multiplexer's Stop. Read earlier, hrOutcome would
  // still be its initial S_FALSE.
  session.TearDown();
  // Leaves before the outputs are copied, so an interrupted session adds nothing to the list.
  // RunExportTool asks InterruptionRequested itself and discards the files.
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return false;  // the caller says it
  if (FAILED(hr)) {
    std::fprintf(pOut, "vt_export: the %s export failed: %s\n", bAvi ? "AVI" : "file",
                 ResultText(hr).c_str());
  }
  for (const ExportOutput& output : session.Outputs()) {
    // An output still at S_FALSE is not FAILED and passes without a message here; CheckOutput
    // catches it, since it accepts nothing but S_OK.
    if (SUCCEEDED(output.hrConnect) && FAILED(output.hrOutcome)) {
      std::fprintf(pOut, "vt_export: writing %s failed: %s\n", output.strPath.c_str(),
                   ResultText(output.hrOutcome).c_str());
    }
    for (const std::string& strBreach : output.protocolBreaches) {
      std::fprintf(pOut, "vt_export: the stream into %s broke its protocol: %s\n",
                   output.strPath.c_str(), strBreach.c_str());
    }
    pOutputs->push_back(output);
  }
  // Tells only whether the run went through. A file that could not be written, or whose stream
  // broke the protocol, does not change this result and is judged by CheckOutput.
  return SUCCEEDED(hr);
}

// printf into a string.
std::string Printf(const char* pszFormat, ...) {
  // One call yields at most 1023 characters; vsnprintf cuts a longer text and still ends it with a
  // null.
  char sz[1024];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(sz, sizeof(sz), pszFormat, args);
  va_end(args);
  return sz;
}

// Checks one output (under its staged name); true when it verified (or was written, without
// verification). Its lines of the listing go to *pstrListing.
bool CheckOutput(const ExportOptions& options, const ExportOutput& output,
                 std::string* pstrListing) {
  const char* const pszName = FileName(output.strPath);
  // Counts as passed, so an AVI refused for its size does not keep the other files from being
  // committed.
  if (output.hrConnect == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) {
    *pstrListing += Printf("  %s: not made: %.2f GB is past what the platform's AVI "
                           "multiplexer writes whole\n",
                           pszName, output.ullEstimatedBytes / 1e9);
    return true;
  }
  // S_FALSE counts as not written too, hence the comparison with S_OK. A failed connection is
  // named first, because it explains why the writer has no good outcome.
  if (FAILED(output.hrConnect) || output.hrOutcome != S_OK) {
    const HRESULT hr = FAILED(output.hrConnect) ? output.hrConnect : output.hrOutcome;
    *pstrListing += Printf("  %s: NOT written (%s)\n", pszName, ResultText(hr).c_str());
    return false;
  }
  // Decided before the file is opened: contents that read back correctly do not make up for a pin
  // that broke the order of calls, and this holds without verification too.
  if (!output.protocolBreaches.empty()) {
    *pstrListing += Printf("  %s: NOT verified: %ld breaches of the stream protocol\n", pszName,
                 static_cast<long>(output.protocolBreaches.size()));
    return false;
  }
  // Video files are read as streams, frame by frame: a whole export need not fit in memory.
  std::ifstream in(Utf8Path(CExportUnit::StagedPath(output.strPath)), std::ios::binary);
  if (!in) {
    *pstrListing += Printf("  %s: cannot be read back\n", pszName);
    return false;
  }
  if (!options.bVerify) {
    // Seeking to the end makes tellg give the size in bytes. Nothing of the contents is examined
    // on this path, only that the file opens.
    in.seekg(0, std::ios::end);
    *pstrListing += Printf("  %s: written, %lld bytes\n", pszName,
                 static_cast<long long>(in.tellg()));
    return true;
  }
  OutputVerdict verdict;
  if (output.eKind == ExportOutput::Y4m) {
    // nStream counts within its own kind, so it indexes options.video for Y4M and AVI and
    // options.audio for WAV. The third audio pin after two videos is pin 4 but stream 2.
    verdict = CheckY4mFile(in, ExpectVideo(options, options.video[output.nStream]));
  } else if (output.eKind == ExportOutput::Avi) {
    in.seekg(0, std::ios::end);
    const ULONGLONG cbFile = static_cast<ULONGLONG>(static_cast<std::streamoff>(in.tellg()));
    verdict = CheckAviFile(in, cbFile, ExpectVideo(options, options.video[output.nStream]));
    if (verdict.bVerified) verdict.strSummary += ", video only";
  } else {
    // Unlike the video files, a WAV is loaded whole, because CheckWavFile works on the bytes in
    // memory.
    std::vector<BYTE> file;
    if (!ReadWholeFile(in, &file)) {
      *pstrListing += Printf("  %s: cannot be read back\n", pszName);
      return false;
    }
    verdict = CheckWavFile(file, ExpectAudio(options, options.audio[output.nStream]));
  }
  *pstrListing += Printf("  %s: %s: %s\n", pszName, verdict.bVerified ? "verified" : "NOT verified",
               verdict.strSummary.c_str());
  for (const std::string& strProblem : verdict.problems) {
    *pstrListing += Printf("      %s\n", strProblem.c_str());
  }
  return verdict.bVerified;
}

// What the last-chance handler needs: a crash comes on any thread, with no way to the stack.
struct CrashCleanup {
  // Null means that no export is being guarded, and OnCrash then does nothing.
  CExportUnit* pUnit = nullptr;
  const ToolEnvironment* pEnvironment = nullptr;
};
// The handler takes no arguments, so this has to be global. It borrows RunExportTool's unit and
// environment and must be cleared before they go; CrashScope sees to that.
CrashCleanup g_crashCleanup;

void EndProcess(const ToolEnvironment& environment, int nExitCode);

// Does not try to unwind or stop the graph, whose state after a crash is unknown: it removes the
// run's files and ends the process.
void OnCrash() {
  const CrashCleanup cleanup = g_crashCleanup;
  if (cleanup.pUnit == nullptr) return;
  std::fprintf(cleanup.pEnvironment->pErr,
               "\nvt_export: a filter of the platform crashed; the files of this run removed\n");
  cleanup.pUnit->Discard();
  // An interruption already asked for keeps its own exit code; otherwise the crash ends as
  // kExitFailed.
  const int nInterrupted = InterruptionRequested();
  EndProcess(*cleanup.pEnvironment, nInterrupted != 0 ? nInterrupted : kExitFailed);
}

// Ends without returning through the callers, whose destructors would try to stop the graph again.
// std::_Exit runs no destructors or atexit handlers and need not flush the streams, hence the two
// flushes first. A terminate function in the environment takes its place.
void EndProcess(const ToolEnvironment& environment, int nExitCode) {
  std::fflush(environment.pOut);
  std::fflush(environment.pErr);
  if (environment.terminate != nullptr) {
    environment.terminate(nExitCode);
  } else {
    std::_Exit(nExitCode);
  }
}

}  // namespace

// The order of the locals below matters, because they are destroyed in reverse: the module goes
// before the trace and the timeline, the report is ended before its file closes, and the unit
// outlasts the watchdog and the crash handler that use it.
int RunExportTool(const ExportOptions& options, const ToolEnvironment& environment) {
  FILE* const pOut = environment.pOut;
  FILE* const pErr = environment.pErr;
  try {
    const bool bQuiet = options.eVerbosity == Verbosity::Quiet;
    if (!bQuiet) PrintPlan(options, pErr);
    bool bMadeFolder = false;
    if (!PrepareOutputFolder(options.strOutputDir, environment.opener, pErr, &bMadeFolder)) {
      return kExitFailed;
    }
    CExportUnit unit(options.strOutputDir, FinalPaths(options), bMadeFolder);
    const std::vector<std::string> existing = unit.ExistingFinals();
    // Without an explicit Yes, one existing file is enough to stop here, before a session writes
    // anything.
    if (!existing.empty() && options.eOverwrite != OverwritePolicy::Yes) {
      // With three files present the text reads "(and 2 more of this export's files)". The joined
      // string is a temporary that lives until this call ends, so its c_str() holds while it is
      // printed.
      std::fprintf(pErr, "vt_export: %s exists%s; %s\n", existing.front().c_str(),
                   existing.size() > 1 ? (" (and " + std::to_string(existing.size() - 1) +
                                          " more of this export's files)").c_str()
                                       : "",
                   options.eOverwrite == OverwritePolicy::No
                       ? "not overwriting it (-n)"
                       : "give -y to overwrite, or another --output");
      return kExitFailed;
    }

    // A crash inside a platform filter loses no more than the stuck graph below: the run's
    // files are removed before the process goes.
    struct CrashScope {
      explicit CrashScope(CExportUnit* pUnit, const ToolEnvironment* pEnvironment) {
        if (!pEnvironment->bCatchCrashes) return;
        // The record is filled before the handler is installed, and the destructor takes them back
        // in the opposite order, so OnCrash is not installed without the pointers it needs.
        g_crashCleanup = {pUnit, pEnvironment};
        CatchCrashes(OnCrash);
      }
      ~CrashScope() {
        CatchCrashes(nullptr);
        g_crashCleanup = CrashCleanup();
      }
    } crashScope(&unit, &environment);

    // Past the bound, a graph that does not stop cannot be waited for: remove what this run
    // wrote (the writers' files were opened so they can be deleted while open) and leave.
    CStopWatchdog watchdog([&](const char* pszWhat) {
      // Called when stopping or releasing a graph outlasts dwStopBoundMs. As in OnCrash, a pending
      // interruption decides the exit code. The bound is printed in whole seconds: 30000 ms as 30.
      const int nInterrupted = InterruptionRequested();
      std::fprintf(pErr, "\nvt_export: %s took longer than %lu s; ending the export, "
                         "the files of this run removed\n",
                   pszWhat, static_cast<unsigned long>(environment.dwStopBoundMs / 1000));
      unit.Discard();
      EndProcess(environment, nInterrupted != 0 ? nInterrupted : kExitFailed);
    });

    // The machine-readable progress: its last block says the tool is done, however it ends.
    std::unique_ptr<FILE, int (*)(FILE*)> reportFile(nullptr, std::fclose);
    std::unique_ptr<CProgressReport> report;
    if (!options.strProgressFile.empty()) {
      FILE* pReportFile = pOut;
      // For "-" the report goes to pOut and reportFile stays empty, so fclose is never called on a
      // stream that belongs to the caller.
      if (options.strProgressFile != "-") {
        reportFile.reset(OpenTextFile(options.strProgressFile));
        if (!reportFile) {
          std::fprintf(pErr, "vt_export: cannot write the progress into %s: %s\n",
                       options.strProgressFile.c_str(), std::strerror(errno));
          return kExitFailed;
        }
        pReportFile = reportFile.get();
      }
      report.reset(new CProgressReport(pReportFile));
    }
    // Its destructor writes the last block on each return from here on, and when an exception
    // unwinds. Being declared after report and reportFile, it runs while both still exist.
    struct ReportEnd {
      CProgressReport* pReport;
      ~ReportEnd() {
        if (pReport != nullptr) pReport->End();
      }
    } reportEnd{report.get()};

    // Shared by both sessions. Each session binds it to a filter of its own, so it has to outlive
    // them.
    CReferenceTimeline timeline(options.nDurationMs);
    HRESULT hr = BuildTimeline(options, &timeline);
    if (FAILED(hr)) {
      std::fprintf(pErr, "vt_export: building the timeline failed: %s\n", ResultText(hr).c_str());
      return kExitFailed;
    }
    CExportTrace trace;  // outlives every session's filter
    if (!trace.Open(options.strTracePath, pErr)) return kExitFailed;
    // The filter's code lives in this module, so it may be freed only after each session has
    // released its filter; RunSession destroys its session before it returns.
    CHostModule module(environment.strModulePath.c_str());
    if (options.eVerbosity == Verbosity::Verbose) {
      std::fprintf(pErr, "  module %s\n", Narrow(environment.strModulePath).c_str());
    }
    hr = module.Load();
    if (FAILED(hr)) {
      std::fprintf(pErr, "vt_export: loading the module failed: %s\n", ResultText(hr).c_str());
      return kExitFailed;
    }

    std::vector<ExportOutput> outputs;
    // The Y4M and WAV files come first, and the AVI is tried only if this run went through.
    bool bRan = RunSession(options, environment, module, &timeline, false, &watchdog,
                           report.get(), trace, &outputs);
    if (bRan && options.bAvi && !options.video.empty()) {
      if (!AviExportAvailable()) {
        // A skipped AVI leaves bRan true, so the export can still succeed with its other files.
        if (!bQuiet) {
          std::fprintf(pErr, "AVI export: skipped, this platform has no AVI multiplexer\n");
        }
      } else if (options.nBuildMode != BuildMode::Export) {
        if (!bQuiet) {
          std::fprintf(pErr, "AVI export: skipped, it is made in export mode only\n");
        }
      } else {
        bRan = RunSession(options, environment, module, &timeline, true, &watchdog,
                          report.get(), trace, &outputs);
      }
    }
    // Asked before bRan, because an interrupted session returns false as well and would otherwise
    // end as kExitFailed. It also catches an interruption that came after the last run had
    // completed.
    if (InterruptionRequested() != 0) {
      unit.Discard();
      std::fprintf(pErr, "vt_export: %s; the files of this run removed\n",
                   InterruptionRequested() == kExitInterrupted ? "interrupted" : "terminated");
      return InterruptionRequested();
    }
    // RunSession has already printed the reason. Commit is not reached, so no staged file takes
    // its final name.
    if (!bRan) return kExitFailed;

    // Each file's check is a phase of its own on standard error: a long file takes a while.
    CProgressDisplay phases(pErr, ProgressIsBar(options, environment), 0, 0, 0,
                            environment.nColumns);
    const bool bPhases = !bQuiet && options.bVerify && options.eProgress != ProgressStyle::None;
    std::string strListing;
    bool bAudioVerified = true, bVideoVerified = true;
    for (const ExportOutput& output : outputs) {
      if (bPhases && SUCCEEDED(output.hrConnect)) {
        phases.Phase("verifying " + std::string(FileName(output.strPath)));
      }
      // A failure does not end the loop: the remaining files are still checked, so the listing
      // covers every output.
      if (CheckOutput(options, output, &strListing)) continue;
      (output.eKind == ExportOutput::Wav ? bAudioVerified : bVideoVerified) = false;
    }
    if (bPhases) phases.Clear();
    std::fprintf(pOut, "files in %s:\n%s", options.strOutputDir.c_str(), strListing.c_str());
    for (const std::string& strStale : unit.StaleFiles()) {
      std::fprintf(pOut, "  %s: not of this export (an earlier run's)\n", strStale.c_str());
    }
    if (!bAudioVerified || !bVideoVerified) {
      std::fprintf(pErr, "vt_export: a file did not verify; none of this run's files was kept\n");
      // Audio outranks video: kExitVideoNotVerified means that only video failed, while a failed
      // WAV gives kExitNotVerified whatever the video did.
      return bAudioVerified ? kExitVideoNotVerified : kExitNotVerified;
    }
    // Reached only when CheckOutput accepted each output, which without bVerify means written and
    // readable, not compared with the expectation.
    hr = unit.Commit();
    if (FAILED(hr)) {
      std::fprintf(pErr, "vt_export: renaming the files to their final names failed: %s\n",
                   ResultText(hr).c_str());
      return kExitFailed;
    }
    if (!bQuiet) {
      std::fprintf(pErr, "vt_export: %s\n", options.bVerify ? "every file verified" : "done");
    }
    return kExitVerified;
  } catch (const std::exception& e) {
    // The locals of the try block are already destroyed here, so the report has been ended and the
    // crash handler taken off before this message appears.
    std::fprintf(pErr, "vt_export: %s\n", e.what());
    return kExitFailed;
  }
}
