// Bounds for waits on another thread's progress in tests: long enough that only a fault reaches
// them, so no test depends on how fast the machine is.
#pragma once

#include <windows.h>

constexpr DWORD kGenerousWaitMs = 10000;
