#include "tools/export_tool/export_options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "tools/reference_host/audio_pattern.h"
#include "tools/reference_host/frame_layout.h"
#include "tools/reference_host/time_code_pattern.h"

namespace {

// Longer timelines would still fit the time code (30 hours), but not a sensible export.
constexpr double kMaxDurationSeconds = 24 * 3600;
constexpr double kMinFramesPerSecond = 0.1;
constexpr double kMaxFramesPerSecond = 1000;  // a frame still lasts a whole millisecond
constexpr int kMaxAspect = 10000;

// The whole of strText as a decimal integer.
bool ParseInt(const std::string& strText, int* pnValue) {
  if (strText.empty() || strText[0] == '+' || strText[0] == ' ') return false;
  errno = 0;
  char* pEnd = NULL;
  const long lValue = std::strtol(strText.c_str(), &pEnd, 10);
  if (errno != 0 || *pEnd != '\0' || lValue < -2147483647L || lValue > 2147483647L) return false;
  *pnValue = static_cast<int>(lValue);
  return true;
}

bool ParseNumber(const std::string& strText, double* pdValue) {
  if (strText.empty() || strText[0] == '+' || strText[0] == ' ') return false;
  errno = 0;
  char* pEnd = NULL;
  const double dValue = std::strtod(strText.c_str(), &pEnd);
  if (errno != 0 || *pEnd != '\0' || !std::isfinite(dValue)) return false;
  *pdValue = dValue;
  return true;
}

// "<a><separator><b>" split at the first separator.
bool Split(const std::string& strText, char chSeparator, std::string* pstrA, std::string* pstrB) {
  const size_t at = strText.find(chSeparator);
  if (at == std::string::npos) return false;
  *pstrA = strText.substr(0, at);
  *pstrB = strText.substr(at + 1);
  return true;
}

bool Refuse(std::string* pstrError, const std::string& strWhy) {
  *pstrError = strWhy;
  return false;
}

// Seconds as given to --duration and --time-limit, in whole milliseconds.
int SecondsToMs(double dSeconds) { return static_cast<int>(std::llround(dSeconds * 1000.0)); }

std::string Text(int nValue) { return std::to_string(nValue); }

}  // namespace

bool ParseVideoStream(const std::string& strSpec, VideoStreamOption* pStream,
                      std::string* pstrError) {
  const std::string strForm = "'" + strSpec + "' is not WIDTHxHEIGHT@RATE[/X:Y]";
  std::string strSize, strRest, strWidth, strHeight, strRate, strAspect, strX, strY;
  if (!Split(strSpec, '@', &strSize, &strRest) || !Split(strSize, 'x', &strWidth, &strHeight)) {
    return Refuse(pstrError, strForm);
  }
  if (!Split(strRest, '/', &strRate, &strAspect)) strRate = strRest;
  VideoStreamOption stream;
  if (!ParseInt(strWidth, &stream.nWidth) || !ParseInt(strHeight, &stream.nHeight) ||
      !ParseNumber(strRate, &stream.dFramesPerSecond)) {
    return Refuse(pstrError, strForm);
  }
  if (!strAspect.empty() &&
      (!Split(strAspect, ':', &strX, &strY) || !ParseInt(strX, &stream.nAspectX) ||
       !ParseInt(strY, &stream.nAspectY))) {
    return Refuse(pstrError, strForm);
  }
  // The output is YV12 (4:2:0), so both sides are even, and the time code in every frame must
  // stay readable.
  if (stream.nWidth < kMinDecodableWidth || stream.nHeight < kMinDecodableHeight ||
      stream.nWidth > kMaxHostFrameSide || stream.nHeight > kMaxHostFrameSide ||
      !IsHostFrameSize(HostPixelFormat::YV12, stream.nWidth, stream.nHeight)) {
    return Refuse(pstrError, "video size " + strSize + ": width " + Text(kMinDecodableWidth) +
                                 ".." + Text(kMaxHostFrameSide) + " and height " +
                                 Text(kMinDecodableHeight) + ".." + Text(kMaxHostFrameSide) +
                                 ", both even");
  }
  if (!(stream.dFramesPerSecond >= kMinFramesPerSecond &&
        stream.dFramesPerSecond <= kMaxFramesPerSecond)) {
    return Refuse(pstrError, "frame rate " + strRate + ": from 0.1 to 1000 frames per second");
  }
  if (!strAspect.empty() && (stream.nAspectX <= 0 || stream.nAspectY <= 0 ||
                             stream.nAspectX > kMaxAspect || stream.nAspectY > kMaxAspect)) {
    return Refuse(pstrError, "picture aspect " + strAspect + ": two numbers from 1 to 10000");
  }
  *pStream = stream;
  return true;
}

bool ParseAudioStream(const std::string& strSpec, AudioStreamOption* pStream,
                      std::string* pstrError) {
  std::string strRate, strChannels;
  AudioStreamOption stream;
  if (!Split(strSpec, ':', &strRate, &strChannels) || !ParseInt(strRate, &stream.nSamplesPerSec) ||
      !ParseInt(strChannels, &stream.nChannels)) {
    return Refuse(pstrError, "'" + strSpec + "' is not RATE:CHANNELS");
  }
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = static_cast<WORD>(stream.nChannels);
  wfx.nSamplesPerSec = static_cast<DWORD>(stream.nSamplesPerSec);
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(wfx.nChannels * 2);
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  if (stream.nChannels < 1 || stream.nChannels > 8 || stream.nSamplesPerSec <= 0 ||
      !IsHostAudioFormat(wfx)) {
    return Refuse(pstrError, "audio " + strSpec + ": 1000..384000 Hz and 1..8 channels");
  }
  *pStream = stream;
  return true;
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv, ExportOptions* pOptions) {
  ParseOutcome outcome;
  try {
    ExportOptions options;
    double dDurationSeconds = options.nDurationMs / 1000.0;
    double dTimeLimitSeconds = 0;
    std::vector<std::string> videoSpecs, audioSpecs;
    bool bNoAvi = false, bNoVerify = false;
    std::string strProgress = "auto";

    CLI::App app("Exports a reference timeline through quenVantrel into Y4M, WAV and (on Windows) "
                 "AVI files, then checks that every frame and sample arrived in order.",
                 "vt_export");
    app.add_option("--duration", dDurationSeconds, "Timeline length in seconds")
        ->check(CLI::Range(0.001, kMaxDurationSeconds));
    app.add_option("--video", videoSpecs,
                   "A video stream, WIDTHxHEIGHT@RATE[/X:Y] (e.g. 1920x1080@23.976/16:9); "
                   "repeat for more. With --video or --audio only the streams given are built");
    app.add_option("--audio", audioSpecs, "An audio stream, RATE:CHANNELS (e.g. 48000:2)");
    const std::map<std::string, int> modes = {{"export", BuildMode::Export},
                                              {"playback", BuildMode::Playback},
                                              {"preview", BuildMode::Preview},
                                              {"force-sync", BuildMode::ForceSync}};
    app.add_option("--mode", options.nBuildMode, "The filter's build mode")
        ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case));
    app.add_option("--passes", options.nPasses, "1, or 2 for a two-pass export")
        ->check(CLI::Range(1, 2));
    app.add_option("--time-limit", dTimeLimitSeconds, "Stop the export after this many seconds "
                   "of timeline (0: none)")
        ->check(CLI::Range(0.0, kMaxDurationSeconds));
    app.add_flag("--legacy-format", options.bLegacyFormat,
                 "Video in VIDEOINFOHEADER instead of VIDEOINFOHEADER2");
    app.add_flag("--no-avi", bNoAvi, "Skip the AVI export (Windows)");
    app.add_flag("--no-verify", bNoVerify, "Write the files without checking them");
    app.add_option("--output", options.strOutputDir, "Folder for the files (made if missing)")
        ->check([](const std::string& str) { return str.empty() ? "an empty folder name" : ""; });
    app.add_option("--module", options.strModulePath, "Path of quenVantrel (default: beside "
                   "the program)");
    app.add_option("--timeout", options.nTimeoutSeconds,
                   "Longest wait in seconds for each run to complete")
        ->check(CLI::Range(1, 86400));
    app.add_option("--progress", strProgress, "auto (a bar on a terminal), bar, lines or none")
        ->check(CLI::IsMember({"auto", "bar", "lines", "none"}));
    app.add_flag("--stats", options.bStats, "Print the filter's counters of every pin after "
                 "each export");
    app.add_option("--trace", options.strTracePath, "Write the filter's trace into FILE, one "
                   "line a record");
    app.footer("Exit codes: 0 verified, 1 the export failed, 2 bad command line, 3 an audio file "
               "did not verify, 4 only a video file did not verify.");

    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      outcome.nExitCode = kExitVerified;
      outcome.strMessage = app.help();
      return outcome;
    } catch (const CLI::ParseError& e) {
      outcome.strMessage = std::string(e.what()) + "\nRun with --help for more information.";
      return outcome;
    }

    if (!videoSpecs.empty() || !audioSpecs.empty()) {
      options.video.assign(videoSpecs.size(), VideoStreamOption());
      options.audio.assign(audioSpecs.size(), AudioStreamOption());
      for (size_t i = 0; i < videoSpecs.size(); ++i) {
        if (!ParseVideoStream(videoSpecs[i], &options.video[i], &outcome.strMessage)) {
          outcome.strMessage = "--video: " + outcome.strMessage;
          return outcome;
        }
      }
      for (size_t i = 0; i < audioSpecs.size(); ++i) {
        if (!ParseAudioStream(audioSpecs[i], &options.audio[i], &outcome.strMessage)) {
          outcome.strMessage = "--audio: " + outcome.strMessage;
          return outcome;
        }
      }
    }
    options.nDurationMs = SecondsToMs(dDurationSeconds);
    options.nTimeLimitMs = SecondsToMs(dTimeLimitSeconds);
    if (options.nDurationMs <= 0) {
      outcome.strMessage = "--duration: the timeline needs at least a millisecond";
      return outcome;
    }
    if (options.nPasses == 2 && options.nBuildMode != BuildMode::Export) {
      outcome.strMessage = "--passes 2: two passes are an export (--mode export)";
      return outcome;
    }
    options.bAvi = !bNoAvi;
    options.bVerify = !bNoVerify;
    options.eProgress = strProgress == "bar"     ? ProgressStyle::Bar
                        : strProgress == "lines" ? ProgressStyle::Lines
                        : strProgress == "none"  ? ProgressStyle::None
                                                 : ProgressStyle::Automatic;
    *pOptions = options;
    outcome.bRun = true;
    outcome.nExitCode = kExitVerified;
  } catch (const std::exception& e) {
    outcome.strMessage = std::string("reading the command line: ") + e.what();
  }
  return outcome;
}
