// vt_export: exports a reference timeline through quenVantrel as a host would, into Y4M, WAV
// and (on Windows) AVI files, and checks every frame and sample of them. `vt_export --help`
// lists the options; with none it exports the embedded default timeline into ./export.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "baseclasses/com_helpers.h"
#include "tools/export_tool/console.h"
#include "tools/export_tool/export_options.h"
#include "tools/export_tool/export_session.h"
#include "tools/export_tool/export_tool.h"
#include "tools/export_tool/interruption.h"

namespace {

// The module in the program's own folder, where the build puts both.
std::wstring ModuleBesideProgram() {
  std::vector<WCHAR> path(32768);
  const DWORD cch = GetModuleFileNameW(NULL, path.data(), static_cast<DWORD>(path.size()));
  std::wstring strPath(path.data(), cch < path.size() ? cch : 0);
  const size_t at = strPath.find_last_of(L"\\/");
  return (at == std::wstring::npos ? std::wstring() : strPath.substr(0, at + 1)) +
         VT_MODULE_FILE_NAME;
}

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Console();
  const std::vector<std::string> args = CommandLineUtf8(argc, argv);
  std::vector<const char*> argvUtf8;
  for (const std::string& strArg : args) argvUtf8.push_back(strArg.c_str());
  ExportOptions options;
  const ParseOutcome outcome =
      ParseCommandLine(static_cast<int>(argvUtf8.size()), argvUtf8.data(), &options);
  if (!outcome.bRun) {
    std::fprintf(outcome.nExitCode == kExitVerified ? stdout : stderr, "%s\n",
                 outcome.strMessage.c_str());
    return outcome.nExitCode;
  }
  CatchInterruptions();
  CComApartment com;
  if (FAILED(com.Result())) {
    std::fprintf(stderr, "vt_export: CoInitializeEx failed: %s\n",
                 ResultText(com.Result()).c_str());
    return kExitFailed;
  }
  ToolEnvironment environment;
  environment.strModulePath =
      options.strModulePath.empty() ? ModuleBesideProgram() : Widen(options.strModulePath);
  environment.bTerminal = StandardErrorIsTerminal();
  environment.nColumns = StandardErrorColumns();
  environment.bCatchCrashes = true;
  return RunExportTool(options, environment);
}
