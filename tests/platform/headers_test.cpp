// The stand-in's declarations must match the SDK's published values and layouts: code built
// here and for Windows exchanges these numbers with the real runtime.
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Checks the declarations in two stages. Struct sizes, field offsets and integer widths stop the
// build through static_assert, while constants, result macros and GUIDs are compared when the
// tests run. The constants sit in one table that a single test walks, so a new one needs only a
// row.
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX");
// cbSize, two bytes at offset 16, ends the struct at 18; natural alignment to its DWORD members
// would pad it to 20.
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 && offsetof(WAVEFORMATEX, cbSize) == 16,
              "WAVEFORMATEX is packed");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER");
// Two RECTs (32), two DWORDs (8) and an 8-byte frame time put bmiHeader at 48; its 40 bytes end
// the struct at 88.
static_assert(sizeof(VIDEOINFOHEADER) == 88 && offsetof(VIDEOINFOHEADER, bmiHeader) == 48,
              "VIDEOINFOHEADER");
static_assert(sizeof(VIDEOINFOHEADER2) == 112 && offsetof(VIDEOINFOHEADER2, dwControlFlags) == 64,
              "VIDEOINFOHEADER2");
static_assert(sizeof(REFERENCE_TIME) == 8 && sizeof(HRESULT) == 4 && sizeof(LONG_PTR) == sizeof(void*),
              "integer widths");

struct NamedValue {
  const char* name;
  long long actual;
  long long expected;
};

// The cast through ULONG drops the sign: E_FAIL is a negative HRESULT, and widened directly it
// would become 0xFFFFFFFF80004005 and not match 0x80004005.
#define VT_VALUE(name, expected) \
  NamedValue { #name, (long long)(ULONG)(name), (long long)(expected) }

// The last two rows check flags by their sum: 1+2+4+16+32 is 55, and 1+8 is 9.
const NamedValue kPublishedValues[] = {
    VT_VALUE(E_POINTER, 0x80004003),
    VT_VALUE(E_NOINTERFACE, 0x80004002),
    VT_VALUE(E_NOTIMPL, 0x80004001),
    VT_VALUE(E_FAIL, 0x80004005),
    VT_VALUE(E_UNEXPECTED, 0x8000FFFF),
    VT_VALUE(E_OUTOFMEMORY, 0x8007000E),
    VT_VALUE(E_INVALIDARG, 0x80070057),
    VT_VALUE(CLASS_E_CLASSNOTAVAILABLE, 0x80040111),
    VT_VALUE(RPC_E_CHANGED_MODE, 0x80010106),
    VT_VALUE(SELFREG_E_CLASS, 0x80040201),
    VT_VALUE(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x80070002),
    VT_VALUE(HRESULT_FROM_WIN32(ERROR_SUCCESS), 0),
    VT_VALUE(VFW_E_NO_ALLOCATOR, 0x8004020A),
    VT_VALUE(VFW_E_NOT_CONNECTED, 0x80040209),
    VT_VALUE(VFW_E_NOT_COMMITTED, 0x80040211),
    VT_VALUE(VFW_E_WRONG_STATE, 0x80040227),
    VT_VALUE(VFW_E_TYPE_NOT_ACCEPTED, 0x8004022A),
    VT_VALUE(VFW_S_STATE_INTERMEDIATE, 0x00040237),
    VT_VALUE(VFW_S_CANT_CUE, 0x00040268),
    VT_VALUE(VFW_S_NO_MORE_ITEMS, 0x00040103),
    VT_VALUE(MERIT_NORMAL, 0x00600000),
    VT_VALUE(MERIT_DO_NOT_USE, 0x00200000),
    VT_VALUE(THREAD_MODE_BACKGROUND_BEGIN, 0x00010000),
    VT_VALUE(THREAD_MODE_BACKGROUND_END, 0x00020000),
    VT_VALUE(EC_COMPLETE, 0x01),
    VT_VALUE(EC_USER, 0x8000),
    VT_VALUE(WAIT_TIMEOUT, 258),
    VT_VALUE((ULONG_PTR)HKEY_CLASSES_ROOT, 0x80000000),
    VT_VALUE(AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                 AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration,
             55),
    VT_VALUE(AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, 9),
};

TEST(Headers, ConstantsHaveThePublishedValues) {
  for (const NamedValue& value : kPublishedValues) {
    EXPECT_EQ(value.expected, value.actual) << value.name;
  }
}

// HRESULT_FROM_WIN32 sets the severity bit for a nonzero error, so 122 becomes 0x8007007A, a
// failure.
TEST(Headers, FailureMacrosFollowTheSeverityBit) {
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(SUCCEEDED(VFW_S_NO_MORE_ITEMS));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(FAILED(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)));
}

TEST(Headers, GuidsCompareByValue) {
  GUID copy = MEDIATYPE_Video;
  EXPECT_TRUE(copy == MEDIATYPE_Video);
  EXPECT_TRUE(copy != MEDIATYPE_Audio);
  EXPECT_TRUE(IsEqualGUID(TIME_FORMAT_NONE, GUID_NULL));
  // The letters read from the lowest byte up: 0x76 is 'v', 0x73 is 's'.
  EXPECT_EQ(0x73646976u, MEDIATYPE_Video.Data1);   // 'vids'
  EXPECT_EQ(0xa3u, IID_IMediaEventSink.Data4[1]);   // the published value's odd byte
}

}  // namespace
