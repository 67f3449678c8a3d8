// Character conversion and GUID text.
#include <objbase.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The text is six bytes that make three characters, so -1 gives 4 with the terminator. CP_ACP has
// to read the bytes as UTF-8 for this count to hold.
TEST(MultiByteToWideChar, ConvertsUtf8AndCountsTheTerminatorWhenAskedTo) {
  const char* pText = "a\xC3\xA9\xE2\x82\xAC";   // a, e-acute, euro sign
  // A null buffer with size 0 asks only for the needed length.
  EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, pText, -1, NULL, 0));
  WCHAR szWide[8];
  ASSERT_EQ(4, MultiByteToWideChar(CP_ACP, 0, pText, -1, szWide, 8));
  EXPECT_EQ(std::wstring(L"a\u00E9\u20AC"), std::wstring(szWide));
  // Three bytes cover "a" and the two-byte e-acute. With an explicit length no terminator is
  // added, hence 2.
  EXPECT_EQ(2, MultiByteToWideChar(CP_UTF8, 0, pText, 3, szWide, 8)) << "an explicit length";
}

TEST(MultiByteToWideChar, RefusesAShortBufferAndBadInput) {
  WCHAR szWide[2];
  const struct {
    const char* pText;
    int cbText;
    DWORD dwFlags;
    int cchOut;
    DWORD dwError;
  } cases[] = {
      {"abc", -1, 0, 2, ERROR_INSUFFICIENT_BUFFER},
      {"abc", 0, 0, 2, ERROR_INVALID_PARAMETER},
      {"\xC3", -1, MB_ERR_INVALID_CHARS, 2, ERROR_NO_UNICODE_TRANSLATION},
      {"\xC0\x80", 2, MB_ERR_INVALID_CHARS, 2, ERROR_NO_UNICODE_TRANSLATION},   // over-long NUL
      {"a", -1, 0x1000, 2, ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so an error left by the case before cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, c.dwFlags, c.pText, c.cbText, szWide, c.cchOut)) << c.pText;
    EXPECT_EQ(c.dwError, GetLastError()) << c.pText;
  }
  // The lone lead byte becomes one replacement character, which with the terminator exactly fills
  // the two places.
  ASSERT_EQ(2, MultiByteToWideChar(CP_ACP, 0, "\xC3", -1, szWide, 2));
  EXPECT_EQ(L'\uFFFD', szWide[0]) << "without the strict flag bad bytes are replaced";
}

// The bytes are 1 for x, 2 for e-acute, 4 for the emoji and 1 for the terminator. Converting back
// gives 4 wide units, so the emoji must fit in a single WCHAR and not in a surrogate pair.
TEST(WideCharToMultiByte, RoundTrips) {
  const WCHAR* pWide = L"x\u00E9\U0001F600";
  char szNarrow[16];
  // Starts as TRUE so that the call has to write FALSE itself.
  BOOL bUsedDefault = TRUE;
  const int cb = WideCharToMultiByte(CP_ACP, 0, pWide, -1, szNarrow, 16, NULL, &bUsedDefault);
  EXPECT_EQ(1 + 2 + 4 + 1, cb);
  EXPECT_FALSE(bUsedDefault);
  WCHAR szBack[8];
  ASSERT_EQ(4, MultiByteToWideChar(CP_ACP, 0, szNarrow, -1, szBack, 8));
  EXPECT_EQ(std::wstring(pWide), std::wstring(szBack));
  SetLastError(0);
  // Three bytes hold x and e-acute but not the emoji, so the whole call fails.
  EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, pWide, -1, szNarrow, 3, NULL, NULL));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(GuidText, BracedFormRoundTrips) {
  WCHAR szText[39];
  ASSERT_EQ(39, StringFromGUID2(IID_IMediaEventSink, szText, 39));
  EXPECT_EQ(std::wstring(L"{56A868A2-0AD4-11CE-B0A3-0020AF0BA770}"), std::wstring(szText));
  // 38 places hold the braced text but not its terminator. szText is compared again below, so this
  // refused call must leave it as it was.
  EXPECT_EQ(0, StringFromGUID2(IID_IMediaEventSink, szText, 38));
  CLSID parsed = GUID_NULL;
  ASSERT_EQ(S_OK, CLSIDFromString(L"{56a868a2-0ad4-11ce-b0a3-0020af0ba770}", &parsed));
  EXPECT_TRUE(parsed == IID_IMediaEventSink);

  LPOLESTR pAllocated = nullptr;
  ASSERT_EQ(S_OK, StringFromCLSID(IID_IMediaEventSink, &pAllocated));
  EXPECT_EQ(std::wstring(szText), std::wstring(pAllocated));
  // StringFromCLSID hands over task memory, which the caller frees.
  CoTaskMemFree(pAllocated);
}

TEST(GuidText, MalformedTextIsRefusedAndLeavesTheResult) {
  // In turn: no braces, a digit short, a hyphen one place late, a letter that is not hexadecimal,
  // a character after the brace, and nothing at all.
  for (LPCOLESTR pText : {L"56a868a2-0ad4-11ce-b0a3-0020af0ba770", L"{56a868a2-0ad4-11ce-b0a3-0020af0ba77}",
                          L"{56a868a2-0ad4-11ce-b0a30-020af0ba770}", L"{56a868a2-0ad4-11ce-b0a3-0020af0ba77g}",
                          L"{56a868a2-0ad4-11ce-b0a3-0020af0ba770}x", L""}) {
    // A value other than GUID_NULL, so that clearing the result on failure would show.
    CLSID parsed = IID_IUnknown;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(pText, &parsed));
    EXPECT_TRUE(parsed == IID_IUnknown);
  }
}

}  // namespace
