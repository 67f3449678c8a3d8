// Windows: the console's control events, which come on a thread of their own.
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

}  // namespace

void CatchInterruptions() {
  static const BOOL bInstalled = SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  (void)bInstalled;
}
