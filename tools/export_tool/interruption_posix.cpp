// Linux: SIGINT, SIGTERM and SIGHUP record the request; the handler does nothing else.
#include <signal.h>

#include <initializer_list>

#include "tools/export_tool/interruption.h"

namespace {

void OnSignal(int nSignal) {
  RequestInterruption(nSignal == SIGINT ? kExitInterrupted : kExitTerminated);
}

}  // namespace

void CatchCrashes(void (*pfnOnCrash)()) {}

void CatchInterruptions() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) sigaction(nSignal, &action, nullptr);
}
