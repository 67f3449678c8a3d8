// GUIDs as text: the braced form COM and the registry use.
#include <objbase.h>

#include <wchar.h>

namespace {

// 32 hex digits, 4 dashes and 2 braces. The terminator is not counted, so buffers need 39
// characters.
const int kBracedLength = 38;   // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"

int HexDigit(WCHAR ch) {
  if (ch >= L'0' && ch <= L'9') return ch - L'0';
  if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
  if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
  return -1;
}

// Reads cDigits hex digits at *ppch; false on anything else.
bool ReadHex(LPCOLESTR* ppch, int cDigits, unsigned long* pValue) {
  unsigned long value = 0;
  for (int i = 0; i < cDigits; ++i) {
    const int digit = HexDigit((*ppch)[i]);
    // The terminator is no hex digit either, so a short string stops here. The cursor and *pValue
    // change only when all the digits were read.
    if (digit < 0) return false;
    // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 16 + 15 = 31.
    value = (value << 4) | static_cast<unsigned long>(digit);
  }
  *ppch += cDigits;
  *pValue = value;
  return true;
}

bool Expect(LPCOLESTR* ppch, WCHAR ch) {
  if (**ppch != ch) return false;
  ++*ppch;
  return true;
}

bool ParseBraced(LPCOLESTR lpsz, GUID* pGuid) {
  // The exact length rules out trailing text, which the steps below would not notice.
  if (wcslen(lpsz) != kBracedLength) return false;
  LPCOLESTR p = lpsz;
  unsigned long data1, data2, data3, byte;
  if (!Expect(&p, L'{') || !ReadHex(&p, 8, &data1) || !Expect(&p, L'-') ||
      !ReadHex(&p, 4, &data2) || !Expect(&p, L'-') || !ReadHex(&p, 4, &data3) ||
      !Expect(&p, L'-')) {
    return false;
  }
  // Filled locally so that a string failing half-way leaves *pGuid untouched.
  GUID guid;
  guid.Data1 = static_cast<DWORD>(data1);
  guid.Data2 = static_cast<WORD>(data2);
  guid.Data3 = static_cast<WORD>(data3);
  for (int i = 0; i < 8; ++i) {
    // The last dash falls after the first two bytes of Data4, as in "-xxxx-xxxxxxxxxxxx".
    if (i == 2 && !Expect(&p, L'-')) return false;
    if (!ReadHex(&p, 2, &byte)) return false;
    guid.Data4[i] = static_cast<BYTE>(byte);
  }
  if (!Expect(&p, L'}')) return false;
  *pGuid = guid;
  return true;
}

HRESULT StringFromGuidAlloc(REFGUID rguid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc((kBracedLength + 1) * sizeof(OLECHAR)));
  // On this failure *lplpsz has already been set to NULL. On success the caller owns the string
  // and frees it with CoTaskMemFree.
  if (!*lplpsz) return E_OUTOFMEMORY;
  StringFromGUID2(rguid, *lplpsz, kBracedLength + 1);
  return S_OK;
}

}  // namespace

STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // A buffer too small for the whole text is left unwritten; nothing is truncated.
  if (!lpsz || cchMax < kBracedLength + 1) return 0;
  // Zero padding keeps the length fixed whatever the value: a Data1 of 0x1F prints as 0000001F.
  swprintf(lpsz, cchMax, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
           static_cast<unsigned>(rguid.Data1), rguid.Data2, rguid.Data3, rguid.Data4[0],
           rguid.Data4[1], rguid.Data4[2], rguid.Data4[3], rguid.Data4[4], rguid.Data4[5],
           rguid.Data4[6], rguid.Data4[7]);
  // The count includes the terminator, so success returns 39.
  return kBracedLength + 1;
}

STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  return StringFromGuidAlloc(rclsid, lplpsz);
}

STDAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) {
  return StringFromGuidAlloc(rclsid, lplpsz);
}

STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz) {   // Windows reads a missing string as CLSID_NULL
    *pclsid = GUID_NULL;
    return S_OK;
  }
  return ParseBraced(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (!lpiid) return E_INVALIDARG;
  if (!lpsz) {
    *lpiid = GUID_NULL;
    return S_OK;
  }
  // Malformed text gives E_INVALIDARG here, where CLSIDFromString gives CO_E_CLASSSTRING.
  return ParseBraced(lpsz, lpiid) ? S_OK : E_INVALIDARG;
}
