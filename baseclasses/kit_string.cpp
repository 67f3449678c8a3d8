#include "baseclasses/kit_string.h"

#include <new>

#include <wchar.h>

WCHAR* CopyKitName(LPCWSTR pName) {
  const size_t cch = wcslen(pName) + 1;
  WCHAR* pCopy = new (std::nothrow) WCHAR[cch];
  if (pCopy) wmemcpy(pCopy, pName, cch);
  return pCopy;
}

void CopyKitNameTruncated(WCHAR* pDest, size_t cchDest, LPCWSTR pName) {
  if (cchDest == 0) return;
  pDest[0] = L'\0';
  if (!pName) return;
  wcsncpy(pDest, pName, cchDest - 1);
  pDest[cchDest - 1] = L'\0';
}
