// Linux stand-in: the basic Win32 and COM types with the widths Windows gives them.
// LONG/ULONG/DWORD/HRESULT are 32-bit, LONGLONG is 64-bit, the *_PTR types are pointer-sized and
// WCHAR is the compiler's wchar_t (4 bytes here, 2 on Windows: never store WCHARs in byte
// layouts that cross the two targets).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>

#ifdef __cplusplus
// In C++ this gives a declaration C linkage, so its name is not mangled and C code or
// GetProcAddress can find it; plain C only needs extern.
#define EXTERN_C extern "C"
#define EXTERN_C_START extern "C" {
#define EXTERN_C_END }
#else
#define EXTERN_C extern
#define EXTERN_C_START
#define EXTERN_C_END
#endif

// Calling conventions: the x86-64 System V convention is the only one here.
#define WINAPI
#define WINAPIV
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDMETHODVCALLTYPE
#define STDAPICALLTYPE
#define STDAPIVCALLTYPE
#define __stdcall
#define __cdecl
#define FAR
#define NEAR
#define CONST const
#define VOID void
#define DECLSPEC_SELECTANY __attribute__((weak))
#define DECLSPEC_NOVTABLE
#define DECLSPEC_UUID(x)

#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
// The method name is the argument and the parameter list follows it: STDMETHOD(Foo)(INT n) PURE;
// becomes virtual HRESULT Foo(INT n) = 0; and the STDMETHODIMP forms serve the definitions.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
#define THIS_
#define THIS void

#ifndef interface
#define interface struct
#endif
// The UUID string is dropped, so no IID is attached to the type and code has to name its IID_
// constant.
#define MIDL_INTERFACE(x) struct

#define UNREFERENCED_PARAMETER(P) ((void)(P))
// Works on true arrays only. A pointer also compiles but gives its own size over the element size:
// 8 / 4 = 2 for any WCHAR*.
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#ifndef _countof
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
#endif

// An int, not a C++ bool: any nonzero value counts as true, so test against FALSE rather than for
// equality with TRUE.
typedef int BOOL;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef unsigned char BYTE;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef unsigned char UCHAR;
typedef unsigned char BOOLEAN;
typedef char CHAR;
typedef short SHORT;
typedef unsigned short USHORT;
typedef unsigned short WORD;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef int INT;
typedef unsigned int UINT;
typedef UINT* PUINT;
// A fixed-width type is needed because long has 64 bits on 64-bit Linux, where Windows keeps it at
// 32.
typedef int32_t LONG;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef uint32_t ULONG;
typedef ULONG* PULONG;
typedef uint32_t DWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef long long LONGLONG;
typedef unsigned long long ULONGLONG;
typedef unsigned long long DWORDLONG;
typedef LONGLONG* PLONGLONG;
typedef ULONGLONG* PULONGLONG;
// Here long is as wide as a pointer, which the assertion below checks; on 64-bit Windows it would
// be too narrow.
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
typedef long INT_PTR;
typedef unsigned long UINT_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR SSIZE_T;
typedef LONG_PTR* PLONG_PTR;
typedef ULONG_PTR* PULONG_PTR;
typedef DWORD_PTR* PDWORD_PTR;
typedef float FLOAT;
typedef double DOUBLE;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;

static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(DWORD) == 4, "32-bit LONG/DWORD");
static_assert(sizeof(LONGLONG) == 8, "64-bit LONGLONG");
static_assert(sizeof(LONG_PTR) == sizeof(void*) && sizeof(SIZE_T) == sizeof(size_t),
              "pointer-sized *_PTR");

typedef wchar_t WCHAR;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* PCWSTR;
typedef const WCHAR* LPCWSTR;
typedef CHAR* PSTR;
typedef CHAR* LPSTR;
typedef const CHAR* PCSTR;
typedef const CHAR* LPCSTR;
// The tree is built with UNICODE on both targets.
typedef WCHAR TCHAR;
typedef WCHAR* LPTSTR;
typedef const WCHAR* LPCTSTR;
#define __TEXT(quote) L##quote
// The extra step lets a macro argument expand before L is pasted on. With NAME defined as "a",
// TEXT(NAME) gives L"a", while __TEXT(NAME) would give LNAME.
#define TEXT(quote) __TEXT(quote)

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
#define OLESTR(str) L##str
// The same type as LPOLESTR, so the compiler cannot tell when a plain string is passed where an
// allocated BSTR is expected.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

// Must stay signed and 32-bit: failure codes have the top bit set and are recognised by being
// negative. In a 64-bit type 0x80004005 would be positive and pass for success.
typedef LONG HRESULT;
typedef LONG SCODE;
typedef DWORD LCID;
typedef LONG DISPID;
typedef short VARIANT_BOOL;
typedef double DATE;
typedef WORD ATOM;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// Every handle name gets its own struct, so passing an HDC for an HWND does not compile. HANDLE is
// a plain void* and has no such check.
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name
DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HDC);
typedef INT_PTR(WINAPI* FARPROC)();

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

// Two DWORDs need only 4-byte alignment, so build the 64-bit value by shifting dwHighDateTime left
// by 32 and adding dwLowDateTime, not by casting the pointer.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

// LowPart comes first to match little-endian order: a QuadPart of 0x100000002 reads as HighPart 1
// and LowPart 2. The halves are reached through u only.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL 0
#endif

// The first argument is the low byte: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a)&0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b)&0xff))) << 8))
// MAKELONG(0x5678, 0x1234) is 0x12345678. The high half is widened to DWORD before the shift, so a
// set top bit does not overflow a signed int.
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a)&0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b)&0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
// The cast to WORD drops everything above bit 31, so a sign-extended negative LONG still gives its
// own bits 16 to 31.
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w)&0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))

// GUIDs
typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, *LPGUID;
// 4 + 2 + 2 + 8 bytes leave no padding, which IsEqualGUID relies on when it compares raw memory.
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
typedef const GUID* LPCGUID;
typedef GUID IID;
typedef IID* LPIID;
typedef GUID CLSID;
typedef CLSID* LPCLSID;
typedef GUID FMTID;

#ifdef __cplusplus
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&
#define REFFMTID const FMTID&

inline bool IsEqualGUID(REFGUID rguid1, REFGUID rguid2) {
  return memcmp(&rguid1, &rguid2, sizeof(GUID)) == 0;
}
inline bool InlineIsEqualGUID(REFGUID rguid1, REFGUID rguid2) { return IsEqualGUID(rguid1, rguid2); }
// IID, CLSID and FMTID are typedefs of GUID, so this pair of operators serves them too.
inline bool operator==(REFGUID guidOne, REFGUID guidOther) { return IsEqualGUID(guidOne, guidOther); }
inline bool operator!=(REFGUID guidOne, REFGUID guidOther) { return !IsEqualGUID(guidOne, guidOther); }
#define IsEqualIID(riid1, riid2) IsEqualGUID(riid1, riid2)
#define IsEqualCLSID(rclsid1, rclsid2) IsEqualGUID(rclsid1, rclsid2)
#endif

// DEFINE_GUID declares an identifier; after <initguid.h> it also defines it, as a weak symbol so
// that several sources may define the same one (the SDK's "selectany").
#ifdef INITGUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  EXTERN_C const GUID DECLSPEC_SELECTANY name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
// Without INITGUID this only declares the name; some source or library in the link has to define
// it.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) EXTERN_C const GUID name
#endif

EXTERN_C const GUID GUID_NULL;
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL
