// Names of the kit's filters and pins: wide strings the kit copies when an object is named and
// when a caller asks for the name into a fixed array.
#pragma once

#include <windows.h>

#include <stddef.h>

// A new[]'d copy of pName (NULL when out of memory); the caller delete[]s it.
WCHAR* CopyKitName(LPCWSTR pName);

// pName cut to fit cchDest characters with its terminator, as FILTER_INFO's and PIN_INFO's
// arrays need. pName may be NULL: an empty name.
void CopyKitNameTruncated(WCHAR* pDest, size_t cchDest, LPCWSTR pName);
