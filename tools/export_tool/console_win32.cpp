// Windows: the wide command line and console (under Wine, the terminal it runs in).
#include "tools/export_tool/console.h"

#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <cstdlib>

#include "tools/export_tool/export_session.h"

std::vector<std::string> CommandLineUtf8(int argc, char** argv) {
  int cArgs = 0;
  LPWSTR* ppszArgs = CommandLineToArgvW(GetCommandLineW(), &cArgs);
  // The caller's argv is the fallback when the wide split fails or counts differently from argc,
  // since the two lists would then not describe the same arguments.
  if (ppszArgs == NULL || cArgs != argc) {
    if (ppszArgs != NULL) LocalFree(ppszArgs);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 0; i < cArgs; ++i) args.push_back(Narrow(ppszArgs[i]));
  // The pointers and strings share one allocation, so a single LocalFree releases them, after the
  // last Narrow has read them.
  LocalFree(ppszArgs);
  return args;
}

void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // Right is the last visible column, not one past it: a window from 0 to 119 is 120 wide.
    const int nColumns = info.srWindow.Right - info.srWindow.Left + 1;
    if (nColumns > 0) return nColumns;
  }
  const char* pszColumns = std::getenv("COLUMNS");
  const int nColumns = pszColumns != nullptr ? std::atoi(pszColumns) : 0;
  return nColumns > 0 ? nColumns : 80;
}

// Binary mode keeps the C runtime from turning \n into \r\n.
FILE* OpenTextFile(const std::string& strPath) { return _wfopen(Widen(strPath).c_str(), L"wb"); }

std::string SystemMessage(long hr) {
  WCHAR sz[512];
  // No arguments are passed for the inserts, so placeholders such as %1 must stay as text.
  const DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   NULL, static_cast<DWORD>(hr), 0, sz, 512, NULL);
  std::string str = cch > 0 ? Narrow(std::wstring(sz, cch)) : std::string();
  // For example, "Access is denied.\r\n" ends up as "access is denied".
  while (!str.empty() && (str.back() == '\n' || str.back() == '\r' || str.back() == ' ' ||
                          str.back() == '.')) {
    str.pop_back();
  }
  if (!str.empty() && str[0] >= 'A' && str[0] <= 'Z') {
    str[0] = static_cast<char>(str[0] - 'A' + 'a');
  }
  return str;
}
