// The binary "FilterData" value the mapper writes beside a filter's registration.
//
// Layout: packed, little-endian DWORDs and GUIDs in their 16-byte memory form.
//   header   DWORD dwVersion (always 2), DWORD dwMerit, DWORD cPins, DWORD dwReserved (0)
//   per pin  DWORD dwFlags (REG_PINFLAG_B_*), DWORD cInstances, DWORD cMediaTypes,
//            DWORD cMediums, DWORD bHasCategory, GUID clsPinCategory (zeros without one),
//            then cMediaTypes x { GUID major, GUID minor } (GUID_NULL where the pin type
//            leaves it open), then cMediums x { GUID clsMedium, DWORD dw1, DWORD dw2 }.
// A version 1 pin (REGFILTERPINS) is written as a version 2 pin: its bZero, bRendered, bMany
// and bOutput become the flags, with no instances, mediums or category; its name and the
// filter and pin it connects to are not kept.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

constexpr size_t kFilterDataHeaderBytes = 16;
constexpr size_t kFilterDataPinBytes = 20 + sizeof(GUID);
constexpr size_t kFilterDataMediaTypeBytes = 2 * sizeof(GUID);
constexpr size_t kFilterDataMediumBytes = sizeof(GUID) + 8;

// E_POINTER for a missing pin, type or medium table that its count says is there;
// E_INVALIDARG for a version other than 1 or 2. *pData is changed only on success.
HRESULT EncodeFilterData(const REGFILTER2& rf2, std::vector<BYTE>* pData);
