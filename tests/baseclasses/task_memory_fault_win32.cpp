// This program calls CoTaskMemAlloc through its import address table; the entry is pointed at
// a wrapper once, which hands every allocation not meant to fail to the system's.
#include <windows.h>
#include <objbase.h>

#include "tests/baseclasses/task_memory_fault.h"

namespace {

typedef LPVOID(WINAPI* PFN_CoTaskMemAlloc)(SIZE_T);

PFN_CoTaskMemAlloc g_pfnSystemAlloc = NULL;

LPVOID WINAPI FaultyCoTaskMemAlloc(SIZE_T cb) {
  if (task_memory_fault::ShouldFailNow()) return NULL;
  return g_pfnSystemAlloc(cb);
}

// Every import slot of this program that holds pfnOld now holds pfnNew.
bool PatchImports(void* pfnOld, void* pfnNew) {
  BYTE* pImage = reinterpret_cast<BYTE*>(GetModuleHandleW(NULL));
  const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pImage);
  const IMAGE_NT_HEADERS* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pImage + pDos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  bool bPatched = false;
  for (const IMAGE_IMPORT_DESCRIPTOR* pDesc =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pImage + imports.VirtualAddress);
       pDesc->Name != 0; ++pDesc) {
    for (IMAGE_THUNK_DATA* pThunk = reinterpret_cast<IMAGE_THUNK_DATA*>(pImage + pDesc->FirstThunk);
         pThunk->u1.Function != 0; ++pThunk) {
      if (reinterpret_cast<void*>(pThunk->u1.Function) != pfnOld) continue;
      DWORD dwOldProtect = 0;
      if (!VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), PAGE_READWRITE, &dwOldProtect)) {
        continue;
      }
      pThunk->u1.Function = reinterpret_cast<ULONG_PTR>(pfnNew);
      VirtualProtect(&pThunk->u1.Function, sizeof(pThunk->u1.Function), dwOldProtect, &dwOldProtect);
      bPatched = true;
    }
  }
  return bPatched;
}

bool Install() {
  HMODULE hOle = GetModuleHandleW(L"ole32.dll");
  if (hOle == NULL) return false;
  g_pfnSystemAlloc = reinterpret_cast<PFN_CoTaskMemAlloc>(
      reinterpret_cast<void*>(GetProcAddress(hOle, "CoTaskMemAlloc")));
  if (g_pfnSystemAlloc == NULL) return false;
  return PatchImports(reinterpret_cast<void*>(g_pfnSystemAlloc),
                      reinterpret_cast<void*>(&FaultyCoTaskMemAlloc));
}

}  // namespace

namespace task_memory_fault {
bool InstallHook() {
  // Test threads install it before they arm it; static initialisation is thread-safe.
  static const bool bInstalled = Install();
  return bInstalled;
}
}  // namespace task_memory_fault
