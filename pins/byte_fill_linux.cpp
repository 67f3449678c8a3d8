// FillBytes on Linux: the C library's memset runs at the machine's rate.
#include "pins/byte_fill.h"

#include <string.h>

void FillBytes(BYTE* pDest, size_t cb, BYTE bValue) { memset(pDest, bValue, cb); }
