// FillBytes: cb bytes of one value, at the rate of the machine's own string stores on every
// target. The 32-bit Windows runtime's memset fills a frame at about a quarter of that rate (a
// 1080p YV12 frame took 110 us against 27 us natively), so the i686 build stores with the
// string instruction itself (byte_fill_i686.cpp); elsewhere the C library's memset runs at it
// (byte_fill_generic.cpp).
#pragma once

#include <windows.h>

#include <stddef.h>

void FillBytes(BYTE* pDest, size_t cb, BYTE bValue);
