// Waiting on a test thread that may own windows. The platform's renderers that a test creates
// itself (rather than through the graph) make their windows on the test's thread, and their
// streaming threads may wait for those windows to answer a message: a test thread that waits
// without serving its messages can stall the renderer it waits for.
#pragma once

#include <windows.h>

// Waits up to dwMs for hObject to be signalled (NULL: for the whole time), serving the calling
// thread's window messages meanwhile. WAIT_OBJECT_0 or WAIT_TIMEOUT. The Linux stand-in has no
// windows: there it is a plain wait.
DWORD WaitServingMessages(HANDLE hObject, DWORD dwMs);
