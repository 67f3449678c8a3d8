// What the platform tests and their test module agree on: the module's classes and the
// registry values through which it reports its DllMain calls (the registry is shared by every
// module of the process, and outlives the module's unloading).
#pragma once

#include <windows.h>

// {5C1D2E4A-7B3F-4E8D-9A61-0F2B3C4D5E6F}: served through DllGetClassObject.
const CLSID CLSID_VtTestServed = {0x5c1d2e4a, 0x7b3f, 0x4e8d, {0x9a, 0x61, 0x0f, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f}};
// {5C1D2E4B-7B3F-4E8D-9A61-0F2B3C4D5E6F}: put into the class table by a static initialiser.
const CLSID CLSID_VtTestStatic = {0x5c1d2e4b, 0x7b3f, 0x4e8d, {0x9a, 0x61, 0x0f, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f}};

// Under HKEY_CURRENT_USER.
#define VT_TEST_MODULE_KEY L"Software\\VtStandinTestModule"
#define VT_TEST_MODULE_ATTACHED L"Attached"         // REG_DWORD: DLL_PROCESS_ATTACH calls
#define VT_TEST_MODULE_DETACHED L"Detached"         // REG_DWORD: DLL_PROCESS_DETACH calls
#define VT_TEST_MODULE_PATH_SEEN L"PathSeen"        // REG_SZ: GetModuleFileNameW inside DllMain
#define VT_TEST_MODULE_REFUSE L"RefuseAttach"       // REG_DWORD set by a test: DllMain says FALSE
