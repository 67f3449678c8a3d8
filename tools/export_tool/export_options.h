// What one run of vt_export does, as its command line gives it: the timeline the reference host
// is built with, the settings the host gives the filter, and where the files go. Parsing checks
// everything that can be checked before the module is loaded, so an impossible size, rate or
// length is refused with a message before any file is touched.
#pragma once

#include <string>
#include <vector>

#include "quenVantrel.h"
#include "tools/reference_host/reference_timeline.h"

// The exit codes of vt_export; a script tells from them what went wrong.
enum ExportExitCode {
  kExitVerified = 0,         // the export ran and every output file verified
  kExitFailed = 1,           // the export could not run or a file could not be written
  kExitUsage = 2,            // the command line was refused
  kExitNotVerified = 3,      // an audio output (perhaps a video one too) did not verify
  kExitVideoNotVerified = 4  // the audio verified; a video output did not
};

// A video stream is given as the reference host describes it (its frames are born RGB32).
typedef ReferenceVideoFormat VideoStreamOption;

struct AudioStreamOption {
  int nSamplesPerSec = 0;
  int nChannels = 0;
};

// How the progress is shown to a person (--display); --progress writes it for programs.
enum class ProgressStyle { Automatic, Bar, Lines, None };

// How much goes to standard error: -q only failures and warnings, -v the steps as well.
enum class Verbosity { Quiet, Normal, Verbose };

// What happens to files of an earlier export under this one's names: refused unless -y.
enum class OverwritePolicy { Refuse, Yes, No };

struct ExportOptions {
  // The embedded default: 10 seconds of 1280x720 at 29.97 with stereo 48 kHz, in Export mode.
  int nDurationMs = 10000;
  std::vector<VideoStreamOption> video{{1280, 720, 29.97, 16, 9}};
  std::vector<AudioStreamOption> audio{{48000, 2}};

  int nBuildMode = BuildMode::Export;
  int nPasses = 1;
  int nTimeLimitMs = 0;  // 0: none
  bool bLegacyFormat = false;
  bool bAvi = true;      // where the platform has an AVI multiplexer
  bool bVerify = true;

  std::string strOutputDir = "export";
  std::string strModulePath;  // empty: the module beside the program
  int nTimeoutSeconds = 600;  // the longest wait for the graph's EC_COMPLETE, per run
  ProgressStyle eProgress = ProgressStyle::Automatic;
  Verbosity eVerbosity = Verbosity::Normal;
  std::string strProgressFile;  // --progress: key=value blocks into this file, "-" stdout; "" none
  OverwritePolicy eOverwrite = OverwritePolicy::Refuse;
  bool bStats = false;        // the filter's counters of every pin after each export
  std::string strTracePath;   // the filter's trace into this file; empty: none
};

// The build mode as options and output spell it: "export", "playback", "preview", "force-sync".
const char* BuildModeName(int nBuildMode);

// The version vt_export --version prints.
extern const char kExportToolVersion[];

// The result of a parse: run with the options, or leave with an exit code after printing
// pstrMessage (the help text, the version, or what was wrong with the command line).
struct ParseOutcome {
  bool bRun = false;
  int nExitCode = kExitUsage;
  std::string strMessage;
};

// argv[0] is the program's name. Never throws.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, ExportOptions* pOptions);

// The stream specifications, also used by the parser: "1280x720@29.97" or "1280x720@29.97/16:9"
// and "48000:2". False with a reason for text that is not one, or a stream the reference host
// cannot produce or the output cannot be checked for.
bool ParseVideoStream(const std::string& strSpec, VideoStreamOption* pStream,
                      std::string* pstrError);
bool ParseAudioStream(const std::string& strSpec, AudioStreamOption* pStream,
                      std::string* pstrError);
