/*
 * Holds the exit code of the first stop request in one atomic that the export can poll; 0 means
 * none came.
 */
#include "tools/export_tool/interruption.h"

#include <atomic>

namespace {

// Lock-free: a signal handler writes it.
std::atomic<int> g_nRequested{0};

}  // namespace

void RequestInterruption(int nExitCode) {
  // Only a stored 0 is replaced, so a later request cannot change the code.
  int nNone = 0;
  g_nRequested.compare_exchange_strong(nNone, nExitCode, std::memory_order_acq_rel);
}

int InterruptionRequested() { return g_nRequested.load(std::memory_order_acquire); }

void ClearInterruption() { g_nRequested.store(0, std::memory_order_release); }
