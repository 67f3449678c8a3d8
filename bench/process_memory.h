// The process's memory as the operating system counts it, for the benchmarks' memory rows:
// resident now and at its peak. On Linux from /proc/self/status (VmRSS, VmHWM); on Windows from
// GetProcessMemoryInfo (WorkingSetSize, PeakWorkingSetSize).
#pragma once

#include <windows.h>

struct ProcessMemory {
  LONGLONG cbResident;
  LONGLONG cbPeak;
};

// FALSE when the system would not tell.
BOOL QueryProcessMemory(ProcessMemory* pMemory);
