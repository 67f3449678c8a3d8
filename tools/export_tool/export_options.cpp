/*
 * Turns the command line into an ExportOptions record, or into a message and an exit code.
 * ParseCommandLine lets the CLI library fill typed options and local flags, hands the raw stream
 * texts to ParseVideoStream and ParseAudioStream, and then checks combinations that no single
 * option can judge. The stream parsers share the strict number readers and Split, and report
 * through Refuse. Results are built in locals and copied to the caller's object only after the
 * checks pass, so a refused command line leaves that object as it was.
 */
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
// At this rate one frame lasts ten seconds.
constexpr double kMinFramesPerSecond = 0.1;
constexpr double kMaxFramesPerSecond = 1000;  // a frame still lasts a whole millisecond
constexpr int kMaxAspect = 10000;

// The whole of strText as a decimal integer.
bool ParseInt(const std::string& strText, int* pnValue) {
  // strtol itself would skip a leading space and take a plus sign, so both are turned away first.
  // A minus sign passes; the callers' range checks refuse negative values.
  if (strText.empty() || strText[0] == '+' || strText[0] == ' ') return false;
  errno = 0;
  char* pEnd = NULL;
  const long lValue = std::strtol(strText.c_str(), &pEnd, 10);
  // errno only reports values beyond long, so the explicit bounds are what protects the cast to
  // int where long has 64 bits. The test on *pEnd refuses trailing text, as in "12ab", and text
  // with no digits at all.
  if (errno != 0 || *pEnd != '\0' || lValue < -2147483647L || lValue > 2147483647L) return false;
  *pnValue = static_cast<int>(lValue);
  return true;
}

// Same strictness as ParseInt, but strtod also reads exponents, so "3e1" is 30. It accepts "inf"
// and "nan" as well, which the isfinite test then refuses.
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
  // Without the separator both outputs stay untouched; ParseVideoStream relies on that to tell an
  // absent aspect by its empty string.
  const size_t at = strText.find(chSeparator);
  if (at == std::string::npos) return false;
  *pstrA = strText.substr(0, at);
  *pstrB = strText.substr(at + 1);
  return true;
}

// Returns false in every case, so a parser can store its reason and leave in one statement.
bool Refuse(std::string* pstrError, const std::string& strWhy) {
  *pstrError = strWhy;
  return false;
}

// Seconds as given to --duration and --time-limit, in whole milliseconds.
int SecondsToMs(double dSeconds) { return static_cast<int>(std::llround(dSeconds * 1000.0)); }

std::string Text(int nValue) { return std::to_string(nValue); }

struct ModeName {
  const char* pszName;
  int nMode;
};

// The one table for both directions: ParseCommandLine builds its name lookup for --mode from it,
// and BuildModeName searches it by value. A mode added here is accepted and printed alike.
const ModeName kModeNames[] = {{"export", BuildMode::Export},
                               {"playback", BuildMode::Playback},
                               {"preview", BuildMode::Preview},
                               {"force-sync", BuildMode::ForceSync}};

}  // namespace

#ifndef VT_EXPORT_VERSION
// The build may define the version; this value only lets the file compile without it.
#define VT_EXPORT_VERSION "0"
#endif
const char kExportToolVersion[] = VT_EXPORT_VERSION;

const char* BuildModeName(int nBuildMode) {
  for (const ModeName& mode : kModeNames) {
    if (mode.nMode == nBuildMode) return mode.pszName;
  }
  // Reached for a value that is not in the table, so callers can join the result into a message
  // without a null test.
  return "another";
}

bool ParseVideoStream(const std::string& strSpec, VideoStreamOption* pStream,
                      std::string* pstrError) {
  const std::string strForm = "'" + strSpec + "' is not WIDTHxHEIGHT@RATE[/X:Y]";
  std::string strSize, strRest, strWidth, strHeight, strRate, strAspect, strX, strY;
  if (!Split(strSpec, '@', &strSize, &strRest) || !Split(strSize, 'x', &strWidth, &strHeight)) {
    return Refuse(pstrError, strForm);
  }
  // With no '/' the whole rest is the rate, and strAspect stays empty, which leaves the aspect at
  // the defaults of VideoStreamOption.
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
  // The range is tested positively and then negated, so a value that compares false with
  // everything, such as NaN, would be refused too.
  if (!(stream.dFramesPerSecond >= kMinFramesPerSecond &&
        stream.dFramesPerSecond <= kMaxFramesPerSecond)) {
    return Refuse(pstrError, "frame rate " + strRate + ": from 0.1 to 1000 frames per second");
  }
  // Applies only to an aspect that was typed; the default one is not checked.
  if (!strAspect.empty() && (stream.nAspectX <= 0 || stream.nAspectY <= 0 ||
                             stream.nAspectX > kMaxAspect || stream.nAspectY > kMaxAspect)) {
    return Refuse(pstrError, "picture aspect " + strAspect + ": two numbers from 1 to 10000");
  }
  *pStream = stream;
  return true;
}

// Reads "RATE:CHANNELS" and asks the reference host's own format test whether it can produce such
// a stream, so that the limits are not kept twice.
bool ParseAudioStream(const std::string& strSpec, AudioStreamOption* pStream,
                      std::string* pstrError) {
  std::string strRate, strChannels;
  AudioStreamOption stream;
  if (!Split(strSpec, ':', &strRate, &strChannels) || !ParseInt(strRate, &stream.nSamplesPerSec) ||
      !ParseInt(strChannels, &stream.nChannels)) {
    return Refuse(pstrError, "'" + strSpec + "' is not RATE:CHANNELS");
  }
  // The format is described as 16-bit PCM: "48000:2" gives a block of 2 * 2 = 4 bytes and 48000 *
  // 4 = 192000 bytes per second.
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = static_cast<WORD>(stream.nChannels);
  wfx.nSamplesPerSec = static_cast<DWORD>(stream.nSamplesPerSec);
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(wfx.nChannels * 2);
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  // The channel count is tested as the int that was read, because the cast to WORD above wraps:
  // 65538 channels would become 2 there and pass the format test.
  if (stream.nChannels < 1 || stream.nChannels > 8 || stream.nSamplesPerSec <= 0 ||
      !IsHostAudioFormat(wfx)) {
    return Refuse(pstrError, "audio " + strSpec + ": 1000..384000 Hz and 1..8 channels");
  }
  *pStream = stream;
  return true;
}

// The outcome starts as a refusal (bRun false, kExitUsage), so an early return needs only a
// message; help and version set their own exit code. The order matters: syntax first, then finite
// numbers, streams, conversion to milliseconds, and the rules between options.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, ExportOptions* pOptions) {
  ParseOutcome outcome;
  try {
    ExportOptions options;
    // Seeded from the options' own default, 10000 ms or 10.0 seconds, so an absent --duration
    // converts back to the same value.
    double dDurationSeconds = options.nDurationMs / 1000.0;
    double dTimeLimitSeconds = 0;
    std::vector<std::string> videoSpecs, audioSpecs;
    bool bNoAvi = false, bNoVerify = false, bOverwrite = false, bNoOverwrite = false;
    std::string strDisplay = "auto";
    bool bQuiet = false, bVerbose = false, bVersion = false;

    CLI::App app("Exports a reference timeline through quenVantrel into Y4M, WAV and (on Windows) "
                 "AVI files, then checks that every frame and sample arrived in order.",
                 "vt_export");
    app.add_flag("--version", bVersion, "Print the version and leave");
    app.add_option("--duration", dDurationSeconds, "Timeline length in seconds (default 10)")
        ->check(CLI::Range(0.001, kMaxDurationSeconds));
    app.add_option("--video", videoSpecs,
                   "A video stream, WIDTHxHEIGHT@RATE[/X:Y] (e.g. 1920x1080@23.976/16:9); "
                   "repeat for more. With --video or --audio only the streams given are built "
                   "(default 1280x720@29.97/16:9 and 48000:2)");
    app.add_option("--audio", audioSpecs, "An audio stream, RATE:CHANNELS (e.g. 48000:2)");
    // The transformer replaces the typed name, in any letter case, with its number before it is
    // stored in nBuildMode. Its description is emptied to keep the mapping out of the help text.
    std::map<std::string, int> modes;
    for (const ModeName& mode : kModeNames) modes[mode.pszName] = mode.nMode;
    app.add_option("--mode", options.nBuildMode,
                   "The filter's build mode: export, playback, preview or force-sync (default "
                   "export)")
        ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case).description(""))
        ->type_name("NAME");
    app.add_option("--passes", options.nPasses, "1, or 2 for a two-pass export (default 1)")
        ->check(CLI::Range(1, 2));
    app.add_option("--time-limit", dTimeLimitSeconds, "Stop the export after this many seconds "
                   "of timeline (export mode only; default 0: none)")
        ->check(CLI::Range(0.0, kMaxDurationSeconds));
    app.add_flag("--legacy-format", options.bLegacyFormat,
                 "Video in VIDEOINFOHEADER instead of VIDEOINFOHEADER2");
    app.add_flag("--no-avi", bNoAvi, "Skip the AVI export (Windows)");
    app.add_flag("--no-verify", bNoVerify, "Write the files without checking them");
    CLI::Option* pOverwrite = app.add_flag("-y,--overwrite", bOverwrite,
                                           "Replace the files of an earlier export");
    // The exclusion makes -y together with -n a parse error, so the choice of policy further down
    // never has to settle a conflict.
    app.add_flag("-n,--no-overwrite", bNoOverwrite,
                 "Never replace a file; stop if one exists (the default, without -y)")
        ->excludes(pOverwrite);
    // A check returns an empty string to accept the value, and otherwise the text of the error.
    app.add_option("--output", options.strOutputDir,
                   "Folder for the files, made if missing (default ./export)")
        ->check([](const std::string& str) { return str.empty() ? "an empty folder name" : ""; });
    app.add_option("--module", options.strModulePath, "Path of quenVantrel (default: beside "
                   "the program)");
    app.add_option("--timeout", options.nTimeoutSeconds,
                   "Longest wait in seconds for each run to complete (default 600)")
        ->check(CLI::Range(1, 86400));
    app.add_option("--display", strDisplay,
                   "How the progress is shown on standard error: auto (a bar on a terminal, "
                   "lines otherwise), bar, lines or none (default auto)")
        ->check(CLI::IsMember({"auto", "bar", "lines", "none"}));
    app.add_option("--progress", options.strProgressFile,
                   "Write the progress for programs into FILE (- for standard output): blocks "
                   "of key=value lines, each ending in progress=continue, the last in "
                   "progress=end")
        ->type_name("FILE|-")
        ->check([](const std::string& str) { return str.empty() ? "an empty file name" : ""; });
    CLI::Option* pQuiet =
        app.add_flag("-q,--quiet", bQuiet, "Only warnings and errors on standard error");
    app.add_flag("-v,--verbose", bVerbose, "Each step on standard error as well")
        ->excludes(pQuiet);
    app.add_flag("--stats", options.bStats, "Print the filter's counters of every pin after "
                 "each export");
    app.add_option("--trace", options.strTracePath, "Write the filter's trace into FILE, one "
                   "line a record");
    app.footer("Exit codes: 0 verified, 1 the export failed, 2 bad command line, 3 an audio file "
               "did not verify, 4 only a video file did not verify, 130 interrupted (Ctrl-C), "
               "143 terminated. The files keep staged names (.pending) until every one "
               "verified; after a failure none is left.");

    // CallForHelp derives from ParseError, so it has to be caught first; in the other order --help
    // would be reported as a bad command line.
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
    // Looked at only after a successful parse, so a malformed option beside --version is still
    // refused.
    if (bVersion) {
      outcome.nExitCode = kExitVerified;
      outcome.strMessage = std::string("vt_export ") + kExportToolVersion;
      return outcome;
    }
    // NaN compares false with both ends of a range and can so get past a range check. It must stop
    // here, because SecondsToMs has no meaningful integer for it. The message names --duration
    // first when both values are at fault.
    if (!std::isfinite(dDurationSeconds) || !std::isfinite(dTimeLimitSeconds)) {
      outcome.strMessage = std::string(std::isfinite(dDurationSeconds) ? "--time-limit"
                                                                       : "--duration") +
                           ": a number of seconds, not " +
                           (std::isnan(dDurationSeconds) || std::isnan(dTimeLimitSeconds)
                                ? "nan"
                                : "inf");
      return outcome;
    }

    // One kind of stream given replaces both default lists: --video alone assigns zero audio
    // streams, which drops the default stereo one.
    if (!videoSpecs.empty() || !audioSpecs.empty()) {
      options.video.assign(videoSpecs.size(), VideoStreamOption());
      options.audio.assign(audioSpecs.size(), AudioStreamOption());
      for (size_t i = 0; i < videoSpecs.size(); ++i) {
        if (!ParseVideoStream(videoSpecs[i], &options.video[i], &outcome.strMessage)) {
          // The stream parsers do not know which option they serve, so its name is put in front of
          // their reason here.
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
    // Rounds to the nearest millisecond: 1.2345 seconds is about 1234.5 and lands on a
    // neighbouring whole number. The longest length allowed, 86400 seconds, is 86400000 ms and
    // fits an int.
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
    // The other modes' video pins do not keep a time limit: refuse one rather than announce
    // a limit the files will not show.
    if (options.nTimeLimitMs > 0 && options.nBuildMode != BuildMode::Export) {
      outcome.strMessage = std::string("--time-limit: only an export keeps a time limit, not ") +
                           "--mode " + BuildModeName(options.nBuildMode);
      return outcome;
    }
    options.bAvi = !bNoAvi;
    // Refuse and No are kept apart so that later code can tell the default from an explicit -n.
    options.eOverwrite = bOverwrite     ? OverwritePolicy::Yes
                         : bNoOverwrite ? OverwritePolicy::No
                                        : OverwritePolicy::Refuse;
    options.bVerify = !bNoVerify;
    // IsMember has already limited the text to four words, so the last branch can only be "auto".
    options.eProgress = strDisplay == "bar"     ? ProgressStyle::Bar
                        : strDisplay == "lines" ? ProgressStyle::Lines
                        : strDisplay == "none"  ? ProgressStyle::None
                                                : ProgressStyle::Automatic;
    options.eVerbosity = bQuiet ? Verbosity::Quiet : bVerbose ? Verbosity::Verbose
                                                              : Verbosity::Normal;
    *pOptions = options;
    // Set last, after the copy: an exception thrown anywhere above leaves bRun false and the exit
    // code at kExitUsage.
    outcome.bRun = true;
    outcome.nExitCode = kExitVerified;
  } catch (const std::exception& e) {
    // Catches what the inner handlers do not, such as a failed allocation or a fault in the option
    // definitions, and turns it into an ordinary refusal.
    outcome.strMessage = std::string("reading the command line: ") + e.what();
  }
  return outcome;
}
