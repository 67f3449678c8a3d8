// vt_export's work once its command line is read: the output folder made and found writable,
// the reference timeline built from the options, the module loaded, the export run (and under
// Windows the AVI export after it), then every file checked, and only then every file renamed
// to its final name (export_unit.h). Returns an ExportExitCode, or kExitInterrupted or
// kExitTerminated after an interruption (interruption.h; the files of the run removed).
// Expects COM initialised on the calling thread.
#pragma once

#include <cstdio>
#include <string>

#include "tools/export_tool/avi_export.h"
#include "tools/export_tool/export_options.h"
#include "tools/sinks/output_file.h"

struct ToolEnvironment {
  std::wstring strModulePath;
  FileOpener opener = OpenPlatformFile;  // how the files are made; tests pass failing ones
  FILE* pOut = stdout;     // the listing of the results (and --progress -)
  FILE* pErr = stderr;     // the plan, progress, warnings and errors
  bool bTerminal = false;  // pErr is a terminal: the automatic progress is a bar
  int nColumns = 80;       // the terminal's width
  // The longest the graph may take to stop or be let go of. Past it the tool removes what it
  // wrote and calls terminate: a platform filter that spins in its Stop cannot hang the tool.
  DWORD dwStopBoundMs = 30000;
  void (*terminate)(int nExitCode) = nullptr;  // nullptr: ends the process (std::_Exit)
  // A crash in a platform filter removes the run's files and ends the process with exit 1 (the
  // program sets it; a test wants to see the crash).
  bool bCatchCrashes = false;
  // The largest AVI file the platform's multiplexer writes whole (0: no limit); a longer AVI
  // export is refused before it starts. Tests pass a small one.
  ULONGLONG ullAviLimitBytes = AviFileLimitBytes();
};

int RunExportTool(const ExportOptions& options, const ToolEnvironment& environment);
