// Self-registration of the module's classes (DllRegisterServer / DllUnregisterServer), and the
// setup records a filter describes itself with for the filter mapper.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

// The mapper's own pin records serve as the setup records of pins and their media types.
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGPINTYPES* PAMOVIESETUP_MEDIATYPE;
typedef REGPINTYPES* LPAMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;
typedef REGFILTERPINS* PAMOVIESETUP_PIN;
typedef REGFILTERPINS* LPAMOVIESETUP_PIN;

// What a filter registers with the mapper: its class, name, merit and pins (no category: it
// lands in the mapper's default one).
typedef struct _AMOVIESETUP_FILTER {
  const CLSID* clsID;
  const WCHAR* strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
} AMOVIESETUP_FILTER, *PAMOVIESETUP_FILTER, *LPAMOVIESETUP_FILTER;

// For every factory template: register TRUE writes HKCR\CLSID\{clsid} (the template's name) and
// its InprocServer32 key (the module's full path, ThreadingModel "Both"); then, both ways, every
// template with setup data is removed from the filter mapper and, when registering, entered
// again; unregistering finally deletes the class keys. The first failure is returned; a module
// path that does not fit the buffer is an error, never registered cut short.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// The full path of hModule (NULL: the program) into pszPath. A path of cchPath characters or
// more, terminator included, is HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) with pszPath
// emptied, never a path cut short; another failure is the system's last error.
HRESULT KitGetModuleFileName(HMODULE hModule, WCHAR* pszPath, DWORD cchPath);
