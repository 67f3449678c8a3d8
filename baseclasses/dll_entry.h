// The module's load-time entry point, which the module's DllMain forwards to.
#pragma once

#include <windows.h>

// Process attach: thread notifications off, the module handle and the platform id recorded, and
// every template's init routine called with TRUE; detach: the init routines with FALSE.
// Returns TRUE.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

extern HINSTANCE g_hInst;    // the module recorded at process attach
extern DWORD g_amPlatform;   // the platform id (VER_PLATFORM_*) recorded at process attach
