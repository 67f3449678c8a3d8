#include "tests/support/thread_mode.h"

#include <vt_standin.h>

int CurrentThreadBackgroundMode() {
  BOOL bBackground = FALSE;
  if (!VtStandinGetThreadBackgroundMode(GetCurrentThread(), &bBackground)) return -1;
  return bBackground ? 1 : 0;
}
