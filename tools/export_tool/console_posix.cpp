// Linux: arguments and terminals are UTF-8 already.
#include "tools/export_tool/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

std::vector<std::string> CommandLineUtf8(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Console() {}

bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

int StandardErrorColumns() {
  struct winsize size = {};
  // The call fails when standard error is redirected, and a terminal may report zero columns; both
  // cases fall through to COLUMNS.
  if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* pszColumns = std::getenv("COLUMNS");
  // atoi gives 0 for text that is not a number, so an unset, malformed or negative COLUMNS ends in
  // the default of 80.
  const int nColumns = pszColumns != nullptr ? std::atoi(pszColumns) : 0;
  return nColumns > 0 ? nColumns : 80;
}

FILE* OpenTextFile(const std::string& strPath) { return std::fopen(strPath.c_str(), "w"); }

std::string SystemMessage(long hr) { return std::string(); }  // the stand-in has no table
