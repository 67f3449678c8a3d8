// Makes task-memory allocations (CoTaskMemAlloc) fail on the current thread, for the
// out-of-memory paths of the media-type helpers and samples. While a CTaskMemoryFault lives,
// the allocation after the first cSkip ones on this thread fails once; others are unaffected.
// Implemented per target: on Linux by interposing the stand-in's CoTaskMemAlloc, on Windows by
// patching this program's import of it.
#pragma once

#include <windows.h>

class CTaskMemoryFault {
 public:
  explicit CTaskMemoryFault(int cSkip = 0);
  ~CTaskMemoryFault();
  CTaskMemoryFault(const CTaskMemoryFault&) = delete;
  CTaskMemoryFault& operator=(const CTaskMemoryFault&) = delete;

  bool Installed() const;  // whether allocations can be made to fail at all
  bool Fired() const;      // whether the failing allocation has happened
};

// Shared by both targets' interposers: the per-thread countdown.
namespace task_memory_fault {
// TRUE when this allocation on this thread is the one to fail.
bool ShouldFailNow();
// Installs the hook once; FALSE when it cannot be.
bool InstallHook();
}  // namespace task_memory_fault
