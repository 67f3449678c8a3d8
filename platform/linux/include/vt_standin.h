// Extensions of the Linux stand-in for tests: state that Windows keeps but offers no call to
// read, and resets between tests. Not part of any Windows SDK; code that must also build for
// Windows never includes this header.
#pragma once

#include <windows.h>

EXTERN_C_START

// Whether the thread behind hThread (a real or the pseudo-handle) is in background processing
// mode (SetThreadPriority with THREAD_MODE_BACKGROUND_BEGIN and not yet _END). FALSE with
// ERROR_INVALID_HANDLE for a handle that is not a thread.
BOOL WINAPI VtStandinGetThreadBackgroundMode(HANDLE hThread, BOOL* pbBackground);

// How many threads are blocked in a WaitFor... call on the object hObject designates (a thread
// waiting for the same object twice counts twice), so that a test can act once they wait.
// FALSE with ERROR_INVALID_HANDLE for an invalid handle.
BOOL WINAPI VtStandinGetWaiterCount(HANDLE hObject, DWORD* pcWaiters);

// Empties HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. Keys still open refer
// to deleted keys afterwards (ERROR_KEY_DELETED), as on Windows.
void WINAPI VtStandinResetRegistry(void);

EXTERN_C_END
