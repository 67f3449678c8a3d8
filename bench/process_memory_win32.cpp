/*
 * Copies the current process's working-set counters into signed 64-bit fields; when the query
 * fails, pMemory is left untouched.
 */
#include "bench/process_memory.h"

#include <psapi.h>

BOOL QueryProcessMemory(ProcessMemory* pMemory) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return FALSE;
  pMemory->cbResident = static_cast<LONGLONG>(counters.WorkingSetSize);
  pMemory->cbPeak = static_cast<LONGLONG>(counters.PeakWorkingSetSize);
  return TRUE;
}
