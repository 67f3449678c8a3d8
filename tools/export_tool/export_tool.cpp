#include "tools/export_tool/export_tool.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "tools/export_tool/avi_export.h"
#include "tools/export_tool/export_plan.h"
#include "tools/export_tool/export_session.h"
#include "tools/export_tool/output_check.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

const char* ModeName(int nMode) {
  switch (nMode) {
    case BuildMode::Export: return "Export";
    case BuildMode::Playback: return "Playback";
    case BuildMode::Preview: return "Preview";
    case BuildMode::ForceSync: return "ForceSync";
    default: return "another";
  }
}

void PrintPlan(const ExportOptions& options, FILE* pOut) {
  std::fprintf(pOut, "vt_export: %.3f s timeline in %s mode, %d pass%s",
               options.nDurationMs / 1000.0, ModeName(options.nBuildMode), options.nPasses,
               options.nPasses == 1 ? "" : "es");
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

// The folder exists and a file can be made in it; otherwise says why.
bool PrepareOutputFolder(const std::string& strDir, const FileOpener& opener, FILE* pOut) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(strDir), error);
  if (error) {
    std::fprintf(pOut, "vt_export: cannot make the output folder %s: %s\n", strDir.c_str(),
                 error.message().c_str());
    return false;
  }
  const std::wstring strProbe = Widen(strDir + "/.vt_export_probe");
  std::unique_ptr<COutputFile> pFile;
  const HRESULT hr = opener(strProbe.c_str(), &pFile);
  if (FAILED(hr) || !pFile) {
    std::fprintf(pOut, "vt_export: cannot write into %s: %s\n", strDir.c_str(),
                 ResultText(FAILED(hr) ? hr : E_POINTER).c_str());
    return false;
  }
  pFile->Close();
  DeletePlatformFile(strProbe.c_str());
  return true;
}

// A file of an earlier export left under an output's name would pass for this one's.
void RemoveEarlierOutputs(const ExportOptions& options) {
  std::vector<std::string> paths;
  for (int i = 0; i < static_cast<int>(options.video.size()); ++i) {
    paths.push_back(OutputPath(options.strOutputDir, ExportOutput::Y4m, i));
    paths.push_back(OutputPath(options.strOutputDir, ExportOutput::Avi, i));
  }
  for (int i = 0; i < static_cast<int>(options.audio.size()); ++i) {
    paths.push_back(OutputPath(options.strOutputDir, ExportOutput::Wav, i));
  }
  for (const std::string& strPath : paths) {
    const std::wstring strWide = Widen(strPath);
    if (PlatformFileExists(strWide.c_str())) DeletePlatformFile(strWide.c_str());
  }
}

HRESULT BuildTimeline(const ExportOptions& options, CReferenceTimeline* pTimeline) {
  // The video first: the roster's pins follow the streams' order.
  for (const VideoStreamOption& video : options.video) {
    const HRESULT hr = pTimeline->AddVideoStream(video);
    if (FAILED(hr)) return hr;
  }
  for (const AudioStreamOption& audio : options.audio) {
    const HRESULT hr = pTimeline->AddPositionCodeStream(static_cast<DWORD>(audio.nSamplesPerSec),
                                                        static_cast<WORD>(audio.nChannels));
    if (FAILED(hr)) return hr;
  }
  // Time-exact fetches, as an editing engine offers them to an export.
  ReferenceFaces faces;
  faces.bFrameSourceEx = true;
  pTimeline->SetFaces(faces);
  return S_OK;
}

const char* FileName(const std::string& strPath) {
  const size_t at = strPath.find_last_of('/');
  return strPath.c_str() + (at == std::string::npos ? 0 : at + 1);
}

// One export into the outputs; false when it failed (the reason printed).
bool RunSession(const ExportOptions& options, const ToolEnvironment& environment,
                const CHostModule& module, CReferenceTimeline* pTimeline, bool bAvi,
                const CExportTrace& trace, std::vector<ExportOutput>* pOutputs) {
  FILE* const pOut = environment.pOut;
  CExportSession session(options, environment.opener, pOut);
  session.SetTrace(&trace);
  HRESULT hr = session.Build(module, pTimeline, bAvi);
  for (const ExportOutput& output : session.Outputs()) {
    if (FAILED(output.hrConnect)) {
      std::fprintf(pOut, "  %s: its pin does not connect to the writer: %s\n",
                   FileName(output.strPath), ResultText(output.hrConnect).c_str());
    }
  }
  if (hr == S_FALSE) {
    std::fprintf(pOut, "%s export: no pin connected, nothing to run\n", bAvi ? "AVI" : "file");
    hr = S_OK;
  } else if (SUCCEEDED(hr)) {
    const VideoExpectation video =
        options.video.empty() ? VideoExpectation() : ExpectVideo(options, options.video[0]);
    const int nPasses = bAvi ? 1 : options.nPasses;
    const bool bBar = options.eProgress == ProgressStyle::Bar ||
                      (options.eProgress == ProgressStyle::Automatic && environment.bTerminal);
    CProgressDisplay display(pOut, bBar,
                             options.video.empty() ? 0 : options.video[0].dFramesPerSecond,
                             video.llFrames * nPasses);
    std::fprintf(pOut, "%s export:\n", bAvi ? "AVI" : "file");
    RunEvents events;
    hr = session.Run(options.eProgress == ProgressStyle::None ? NULL : &display, &events);
    display.Finish();
    if (events.cFetchFailed > 0 || events.cDeliverFailed > 0) {
      std::fprintf(pOut, "  the filter reported %ld failed fetches and %ld failed deliveries\n",
                   static_cast<long>(events.cFetchFailed),
                   static_cast<long>(events.cDeliverFailed));
    }
    if (options.bStats) session.PrintCounters(pOut);
  }
  session.TearDown();
  if (FAILED(hr)) {
    std::fprintf(pOut, "vt_export: the %s export failed: %s\n", bAvi ? "AVI" : "file",
                 ResultText(hr).c_str());
  }
  for (const ExportOutput& output : session.Outputs()) {
    if (SUCCEEDED(output.hrConnect) && FAILED(output.hrOutcome)) {
      std::fprintf(pOut, "vt_export: writing %s failed: %s; nothing was left under its name\n",
                   output.strPath.c_str(), ResultText(output.hrOutcome).c_str());
    }
    for (const std::string& strBreach : output.protocolBreaches) {
      std::fprintf(pOut, "vt_export: the stream into %s broke its protocol: %s\n",
                   output.strPath.c_str(), strBreach.c_str());
    }
    pOutputs->push_back(output);
  }
  return SUCCEEDED(hr);
}

// Checks one output; true when it verified (or was written, without verification).
bool ReportOutput(const ExportOptions& options, const ExportOutput& output, FILE* pOut) {
  const char* const pszName = FileName(output.strPath);
  if (FAILED(output.hrConnect) || output.hrOutcome != S_OK) {
    const HRESULT hr = FAILED(output.hrConnect) ? output.hrConnect : output.hrOutcome;
    std::fprintf(pOut, "  %s: NOT written (%s)\n", pszName, ResultText(hr).c_str());
    return false;
  }
  if (!output.protocolBreaches.empty()) {
    std::fprintf(pOut, "  %s: NOT verified: %ld breaches of the stream protocol\n", pszName,
                 static_cast<long>(output.protocolBreaches.size()));
    return false;
  }
  // Video files are read as streams, frame by frame: a whole export need not fit in memory.
  std::ifstream in(output.strPath, std::ios::binary);
  if (!in) {
    std::fprintf(pOut, "  %s: cannot be read back\n", pszName);
    return false;
  }
  if (output.eKind == ExportOutput::Avi || !options.bVerify) {
    // The AVI's frames are the export pin's, as in the Y4M file; its container is left to a
    // reader of AVI (run-export.sh asks ffprobe).
    in.seekg(0, std::ios::end);
    std::fprintf(pOut, "  %s: written, %lld bytes\n", pszName,
                 static_cast<long long>(in.tellg()));
    return true;
  }
  OutputVerdict verdict;
  if (output.eKind == ExportOutput::Y4m) {
    verdict = CheckY4mFile(in, ExpectVideo(options, options.video[output.nStream]));
  } else {
    std::vector<BYTE> file;
    if (!ReadWholeFile(output.strPath, &file)) {
      std::fprintf(pOut, "  %s: cannot be read back\n", pszName);
      return false;
    }
    verdict = CheckWavFile(file, ExpectAudio(options, options.audio[output.nStream]));
  }
  std::fprintf(pOut, "  %s: %s: %s\n", pszName, verdict.bVerified ? "verified" : "NOT verified",
               verdict.strSummary.c_str());
  for (const std::string& strProblem : verdict.problems) {
    std::fprintf(pOut, "      %s\n", strProblem.c_str());
  }
  return verdict.bVerified;
}

}  // namespace

int RunExportTool(const ExportOptions& options, const ToolEnvironment& environment) {
  FILE* const pOut = environment.pOut;
  try {
    PrintPlan(options, pOut);
    if (!PrepareOutputFolder(options.strOutputDir, environment.opener, pOut)) return kExitFailed;
    RemoveEarlierOutputs(options);

    CReferenceTimeline timeline(options.nDurationMs);
    HRESULT hr = BuildTimeline(options, &timeline);
    if (FAILED(hr)) {
      std::fprintf(pOut, "vt_export: building the timeline failed: %s\n", ResultText(hr).c_str());
      return kExitFailed;
    }
    CExportTrace trace;  // outlives every session's filter
    if (!trace.Open(options.strTracePath, pOut)) return kExitFailed;
    CHostModule module(environment.strModulePath.c_str());
    hr = module.Load();
    if (FAILED(hr)) {
      std::fprintf(pOut, "vt_export: loading the module failed: %s\n", ResultText(hr).c_str());
      return kExitFailed;
    }

    std::vector<ExportOutput> outputs;
    bool bRan = RunSession(options, environment, module, &timeline, false, trace, &outputs);
    if (bRan && options.bAvi && !options.video.empty()) {
      if (!AviExportAvailable()) {
        std::fprintf(pOut, "AVI export: skipped, this platform has no AVI multiplexer\n");
      } else if (options.nBuildMode != BuildMode::Export) {
        std::fprintf(pOut, "AVI export: skipped, it is an Export-mode run\n");
      } else {
        bRan = RunSession(options, environment, module, &timeline, true, trace, &outputs);
      }
    }
    if (!bRan) return kExitFailed;

    std::fprintf(pOut, "files in %s:\n", options.strOutputDir.c_str());
    bool bAudioVerified = true, bVideoVerified = true;
    for (const ExportOutput& output : outputs) {
      if (ReportOutput(options, output, pOut)) continue;
      (output.eKind == ExportOutput::Wav ? bAudioVerified : bVideoVerified) = false;
    }
    if (!bAudioVerified) return kExitNotVerified;
    if (!bVideoVerified) return kExitVideoNotVerified;
    std::fprintf(pOut, "vt_export: %s\n", options.bVerify ? "every file verified" : "done");
    return kExitVerified;
  } catch (const std::exception& e) {
    std::fprintf(pOut, "vt_export: %s\n", e.what());
    return kExitFailed;
  }
}
