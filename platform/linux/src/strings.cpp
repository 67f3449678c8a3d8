// Character conversion (CP_ACP and CP_UTF8 are UTF-8 here) and the lstr* helpers.
#include <windows.h>

#include <wctype.h>

#include <new>

#include "exception_wall.h"
#include "text.h"

namespace vt_standin {

namespace {

// U+FFFD, written for input that is not a character, in both directions.
const wchar_t kReplacement = 0xFFFD;

// The four accepted values are treated alike from here on: the conversion never looks at which one
// was passed.
bool IsSupportedCodePage(UINT CodePage) {
  return CodePage == CP_ACP || CodePage == CP_UTF8 || CodePage == CP_OEMCP ||
         CodePage == CP_THREAD_ACP;
}

// Decodes one code point; false (and one byte consumed) for an invalid sequence.
bool DecodeUtf8(const unsigned char* p, size_t cb, size_t* pcbUsed, wchar_t* pch) {
  // Read without a check of cb, so the caller must pass at least one byte; DecodeAll's loop
  // condition sees to it.
  const unsigned char lead = p[0];
  size_t cbSequence;
  unsigned long code;
  if (lead < 0x80) {
    *pcbUsed = 1;
    *pch = lead;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    // The lead byte fixes the length and gives the top bits of the code; each byte after it adds
    // six more. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC, the euro sign.
    cbSequence = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    cbSequence = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    cbSequence = 4;
    code = lead & 0x07;
  } else {
    *pcbUsed = 1;
    return false;
  }
  // The sequence is cut off by the end of the input. This test must precede the loop below, which
  // reads up to p[cbSequence - 1].
  if (cb < cbSequence) {
    *pcbUsed = 1;
    return false;
  }
  for (size_t i = 1; i < cbSequence; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      *pcbUsed = 1;
      // One byte is given up and not the whole sequence, so valid text after a bad lead survives:
      // E2 41 42 decodes to U+FFFD, "A", "B".
      return false;
    }
    code = (code << 6) | (p[i] & 0x3F);
  }
  // The smallest code that needs each length, indexed by cbSequence, which is 2 to 4 here. C0 80
  // yields 0, below 0x80, and is refused as over-long.
  static const unsigned long kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMinimum[cbSequence] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    *pcbUsed = 1;   // over-long forms and surrogates are not characters
    return false;
  }
  *pcbUsed = cbSequence;
  *pch = static_cast<wchar_t>(code);
  return true;
}

// Appends one to four bytes, the lead byte carrying the length and the others six bits each: 0xE9
// becomes C3 A9 and 0x20AC becomes E2 82 AC. A code that is no character is replaced first, so the
// output is valid UTF-8 whatever comes in.
void EncodeUtf8(unsigned long code, std::string* pOut) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
  if (code < 0x80) {
    pOut->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    pOut->push_back(static_cast<char>(0xC0 | (code >> 6)));
    pOut->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    pOut->push_back(static_cast<char>(0xE0 | (code >> 12)));
    pOut->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    pOut->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    pOut->push_back(static_cast<char>(0xF0 | (code >> 18)));
    pOut->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    pOut->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    pOut->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// False when bStrict and the input holds an invalid sequence.
bool DecodeAll(const char* pText, size_t cbText, bool bStrict, std::wstring* pOut) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pText);
  size_t i = 0;
  while (i < cbText) {
    size_t cbUsed;
    wchar_t ch;
    // cbUsed is set on failure too and is at least 1, so the loop always moves on.
    if (!DecodeUtf8(p + i, cbText - i, &cbUsed, &ch)) {
      if (bStrict) return false;
      ch = kReplacement;
    }
    pOut->push_back(ch);
    i += cbUsed;
  }
  return true;
}

// Copies the converted text out with Windows' rules: cchOut 0 asks for the size; a buffer too
// small fails with ERROR_INSUFFICIENT_BUFFER.
template <class Char, class String>
int CopyConverted(const String& converted, Char* pOut, int cchOut) {
  // The count goes back as an int, so a longer result cannot be reported.
  if (converted.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Counts elements of Char, so bytes for UTF-8 and wide characters otherwise. A terminator is
  // included only if the input held one: "abc" passed with length -1 gives 4, with length 3 it
  // gives 3 and the output is not terminated.
  const int cch = static_cast<int>(converted.size());
  if (cchOut == 0) return cch;
  if (cch > cchOut) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(pOut, converted.data(), cch * sizeof(Char));
  return cch;
}

}  // namespace

std::wstring WideFromUtf8(const char* pText, size_t cbText) {
  std::wstring out;
  DecodeAll(pText, cbText, false, &out);
  return out;
}

std::string Utf8FromWide(const WCHAR* pText, size_t cchText) {
  std::string out;
  // One wide character is one code point here, so a surrogate pair is not joined: each half
  // becomes U+FFFD. The cast turns a negative wchar_t into a huge number, which EncodeUtf8
  // replaces as well.
  for (size_t i = 0; i < cchText; ++i) EncodeUtf8(static_cast<unsigned long>(pText[i]), &out);
  return out;
}

// The order of the registry's maps, so it must stay consistent: equal means the same text after
// folding A-Z, and a text sorts before any longer one it begins. Folding goes to lower case, so
// "_" (0x5F) sorts before every letter.
int CompareNoCase(const std::wstring& left, const std::wstring& right) {
  const size_t cch = left.size() < right.size() ? left.size() : right.size();
  for (size_t i = 0; i < cch; ++i) {
    wchar_t a = left[i], b = right[i];
    if (a >= L'A' && a <= L'Z') a = static_cast<wchar_t>(a - L'A' + L'a');
    if (b >= L'A' && b <= L'Z') b = static_cast<wchar_t>(b - L'A' + L'a');
    if (a != b) return a < b ? -1 : 1;
  }
  return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

}  // namespace vt_standin

using namespace vt_standin;

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                               int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
  if (!IsSupportedCodePage(CodePage)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  if (dwFlags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // A NULL output buffer is accepted only with a size of 0, the request for the needed size.
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1: the text is terminated and the terminator is converted too.
  const size_t cbText = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  return GuardedWin32Call(0, [&] {
    std::wstring converted;
    // With MB_ERR_INVALID_CHARS the first bad sequence fails the whole call before anything is
    // written out; without it, bad bytes become U+FFFD and the call goes on.
    if (!DecodeAll(lpMultiByteStr, cbText, (dwFlags & MB_ERR_INVALID_CHARS) != 0, &converted)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    return CopyConverted(converted, lpWideCharStr, cchWideChar);
  });
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                               int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                               LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (!IsSupportedCodePage(CodePage)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  if (dwFlags & ~(WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // UTF-8 represents every character: the default character is never used.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
  const size_t cchText = cchWideChar == -1 ? wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  return GuardedWin32Call(0, [&] {
    // The conversion runs in full even when only the size is asked for, so both calls of the usual
    // pair agree on the byte count.
    return CopyConverted(Utf8FromWide(lpWideCharStr, cchText), lpMultiByteStr, cbMultiByte);
  });
}

int WINAPI lstrlenW(LPCWSTR lpString) { return lpString ? static_cast<int>(wcslen(lpString)) : 0; }

int WINAPI lstrlenA(LPCSTR lpString) { return lpString ? static_cast<int>(strlen(lpString)) : 0; }

// Has no bound: lpString1 must have room for the text and its terminator.
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return NULL;
  return wcscpy(lpString1, lpString2);
}

LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
  if (!lpString1 || !lpString2 || iMaxLength <= 0) return NULL;
  // At most iMaxLength - 1 characters, always terminated.
  int i = 0;
  // With iMaxLength 4, "hello" becomes "hel"; with 1, the result is the empty string.
  for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = 0;
  return lpString1;
}

int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
  // NULL sorts before any string, and two NULLs are equal.
  if (!lpString1 || !lpString2) return lpString1 == lpString2 ? 0 : (lpString1 ? 1 : -1);
  const int result = wcscmp(lpString1, lpString2);
  // wcscmp promises only a sign, which is narrowed to -1, 0 or 1.
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Folds with towlower, which follows the C library's current locale, so letters outside ASCII may
// match here although CompareNoCase tells them apart.
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return lpString1 == lpString2 ? 0 : (lpString1 ? 1 : -1);
  for (;; ++lpString1, ++lpString2) {
    const wint_t a = towlower(*lpString1), b = towlower(*lpString2);
    if (a != b) return a < b ? -1 : 1;
    // Reached only when both characters are equal, so one test finds the end of both strings. If
    // one ends first, its 0 has already compared lower above.
    if (!a) return 0;
  }
}
