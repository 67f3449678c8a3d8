// vt_export's work once its command line is read: the output folder made and found writable,
// the reference timeline built from the options, the module loaded, the export run (and under
// Windows the AVI export after it), then every file checked. Returns an ExportExitCode.
// Expects COM initialised on the calling thread.
#pragma once

#include <cstdio>
#include <string>

#include "tools/export_tool/export_options.h"
#include "tools/sinks/output_file.h"

struct ToolEnvironment {
  std::wstring strModulePath;
  FileOpener opener = OpenPlatformFile;  // how the files are made; tests pass failing ones
  FILE* pOut = stdout;
  bool bTerminal = false;  // pOut is a terminal: the automatic progress is a bar
};

int RunExportTool(const ExportOptions& options, const ToolEnvironment& environment);
