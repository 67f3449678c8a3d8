// FillBytes on Windows: one string store of the whole range, which processors with fast string
// operations carry out at the width of their caches.
#include "pins/byte_fill.h"

void FillBytes(BYTE* pDest, size_t cb, BYTE bValue) {
  asm volatile("rep stosb" : "+D"(pDest), "+c"(cb) : "a"(bValue) : "memory");
}
