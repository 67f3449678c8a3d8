/*
 * Scans the kernel's status text line by line for two figures and turns them from kB into bytes.
 */
#include "bench/process_memory.h"

#include <stdio.h>
#include <string.h>

BOOL QueryProcessMemory(ProcessMemory* pMemory) {
  FILE* pFile = fopen("/proc/self/status", "r");
  if (pFile == NULL) return FALSE;
  int cFound = 0;
  char szLine[256];
  while (fgets(szLine, sizeof szLine, pFile) != NULL) {
    long long llKb = 0;
    if (sscanf(szLine, "VmRSS: %lld kB", &llKb) == 1) {
      pMemory->cbResident = llKb * 1024;
      ++cFound;
    } else if (sscanf(szLine, "VmHWM: %lld kB", &llKb) == 1) {
      pMemory->cbPeak = llKb * 1024;
      ++cFound;
    }
  }
  fclose(pFile);
  // Both figures are required; on FALSE one field may already have been written.
  return cFound == 2;
}
