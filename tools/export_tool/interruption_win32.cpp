// Windows: the console's control events, which come on a thread of their own, and the process's
// last-chance exception filter.
#include <windows.h>

#include "tools/export_tool/interruption.h"

namespace {

BOOL WINAPI OnConsoleControl(DWORD dwEvent) {
  switch (dwEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      RequestInterruption(kExitInterrupted);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RequestInterruption(kExitTerminated);
      return TRUE;
    default:
      return FALSE;
  }
}

void (*g_pfnOnCrash)() = NULL;  // set before the export starts, cleared after it

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  if (g_pfnOnCrash != NULL) g_pfnOnCrash();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void CatchInterruptions() {
  static const BOOL bInstalled = SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  (void)bInstalled;
}

void CatchCrashes(void (*pfnOnCrash)()) {
  g_pfnOnCrash = pfnOnCrash;
  SetUnhandledExceptionFilter(pfnOnCrash != NULL ? OnUnhandledException : NULL);
}
