/*
 * Picks the one allocation on a thread that fails: the constructor arms a countdown, ShouldFailNow
 * steps it and the destructor disarms it. Both variables are per thread, so arm the fault on the
 * thread that allocates.
 */
#include "tests/baseclasses/task_memory_fault.h"

namespace {
// -1: not armed. Otherwise the number of allocations still to let through.
thread_local int t_cAllowedBeforeFailure = -1;
thread_local bool t_bFired = false;
}  // namespace

namespace task_memory_fault {
bool ShouldFailNow() {
  if (t_cAllowedBeforeFailure < 0) return false;
  if (t_cAllowedBeforeFailure > 0) {
    --t_cAllowedBeforeFailure;
    return false;
  }
  // Disarmed before failing, so with cSkip 2 the third call fails and the fourth passes.
  t_cAllowedBeforeFailure = -1;
  t_bFired = true;
  return true;
}
}  // namespace task_memory_fault

CTaskMemoryFault::CTaskMemoryFault(int cSkip) {
  t_bFired = false;
  t_cAllowedBeforeFailure = task_memory_fault::InstallHook() ? cSkip : -1;
}

CTaskMemoryFault::~CTaskMemoryFault() { t_cAllowedBeforeFailure = -1; }

bool CTaskMemoryFault::Installed() const { return task_memory_fault::InstallHook(); }

bool CTaskMemoryFault::Fired() const { return t_bFired; }
