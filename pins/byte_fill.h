// FillBytes: cb bytes of one value, at the rate of the machine's own string stores on every
// target. The 32-bit Windows runtime's memset fills a frame at about a quarter of that rate (a
// 1080p YV12 frame took 110 us against 27 us natively, and the 64-bit one 35 us), so the
// Windows builds store with the string instruction itself (byte_fill_win32.cpp); on Linux the
// C library's memset runs at that rate, and the sanitizers see it (byte_fill_linux.cpp).
#pragma once

#include <windows.h>

#include <stddef.h>

void FillBytes(BYTE* pDest, size_t cb, BYTE bValue);
