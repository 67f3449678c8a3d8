/*
 * Runs the module's load and unload work. On process attach it records the module handle and
 * platform id in the two globals, then walks g_Templates and calls each init routine that is set,
 * behind the exception wall; on detach it makes the same walk with FALSE.
 */
#include "baseclasses/dll_entry.h"

#include "baseclasses/class_factory.h"
#include "baseclasses/exception_wall.h"

HINSTANCE g_hInst = NULL;
DWORD g_amPlatform = 0;

namespace {

DWORD ReadPlatformId() {
  OSVERSIONINFOW version;
  ZeroMemory(&version, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  return GetVersionExW(&version) ? version.dwPlatformId : VER_PLATFORM_WIN32_NT;
}

void CallInitRoutines(BOOL bLoading) {
  for (int i = 0; i < g_cTemplates; ++i) {
    const CFactoryTemplate& entry = g_Templates[i];
    if (entry.m_lpfnInit == NULL) continue;
    // Nothing may unwind out of the loader's call.
    CallBehindWall([&] {
      entry.m_lpfnInit(bLoading, entry.m_ClsID);
      return S_OK;
    });
  }
}

}  // namespace

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv) {
  switch (ulReason) {
    case DLL_PROCESS_ATTACH:
      // The template init routines run last, so they can already read g_hInst and g_amPlatform.
      DisableThreadLibraryCalls(hInstance);
      g_hInst = hInstance;
      g_amPlatform = ReadPlatformId();
      CallInitRoutines(TRUE);
      break;
    case DLL_PROCESS_DETACH:
      CallInitRoutines(FALSE);
      break;
    default:
      break;
  }
  return TRUE;
}
