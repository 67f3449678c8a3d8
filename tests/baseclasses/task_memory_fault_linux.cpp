// The program's own CoTaskMemAlloc comes first in symbol lookup, for the kit linked into it and
// for the stand-in alike; it hands every allocation not meant to fail to the stand-in's.
#include <dlfcn.h>

#include <objbase.h>

#include "tests/baseclasses/task_memory_fault.h"

namespace {
typedef LPVOID (*PFN_CoTaskMemAlloc)(SIZE_T);

PFN_CoTaskMemAlloc PlatformCoTaskMemAlloc() {
  static const PFN_CoTaskMemAlloc pfn =
      reinterpret_cast<PFN_CoTaskMemAlloc>(dlsym(RTLD_NEXT, "CoTaskMemAlloc"));
  return pfn;
}
}  // namespace

extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb) {
  if (task_memory_fault::ShouldFailNow()) return NULL;
  return PlatformCoTaskMemAlloc()(cb);
}

namespace task_memory_fault {
bool InstallHook() { return PlatformCoTaskMemAlloc() != NULL; }
}  // namespace task_memory_fault
