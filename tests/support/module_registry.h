// What a COM server's self-registration leaves in HKEY_CLASSES_ROOT, read back the way the
// platform reads it: the class key with its InprocServer32 key, and the filter mapper's entry in
// its default category (Instance\{clsid} with FriendlyName, CLSID and the binary FilterData).
// Each check returns testing::AssertionResult naming the key and value that differ:
//     EXPECT_TRUE(ServerIsRegistered(CLSID_VantrelSplitter, L"Tessor Quen Vantrel", path));
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/module_loader.h"

// "{059C133F-...}", the braced form the registry uses.
std::wstring GuidText(REFGUID guid);

// HKCR\CLSID\{clsid}.
std::wstring ClassKeyPath(REFCLSID clsid);
// HKCR\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\{clsid}: where the filter mapper
// keeps a filter registered without a category.
std::wstring MapperEntryPath(REFCLSID clsid);

bool KeyExists(const std::wstring& path);  // under HKEY_CLASSES_ROOT
// The same in one registry view: KEY_WOW64_32KEY or KEY_WOW64_64KEY. A 32-bit system (a win32
// prefix) has one view, which both name.
bool KeyExistsInView(const std::wstring& path, REGSAM samView);

// The class key's default value is pszName; InprocServer32's default value is modulePath
// (compared without regard to case, as the platform compares paths) and its ThreadingModel is
// "Both".
testing::AssertionResult ServerIsRegistered(REFCLSID clsid, LPCWSTR pszName,
                                            const std::wstring& modulePath);

// The mapper's entry carries FriendlyName pszName, CLSID the braced class id, and FilterData
// whose header (version 2, then merit, then pin count, little-endian DWORDs) gives dwMerit and
// cPins.
testing::AssertionResult MapperListsFilter(REFCLSID clsid, LPCWSTR pszName, DWORD dwMerit,
                                           DWORD cPins);

// What the module registers, all of it: its class served from modulePath, and the mapper's entry
// "Tessor Quen Vantrel" at MERIT_NORMAL (0x00600000) without pins.
testing::AssertionResult FilterIsRegistered(const std::wstring& modulePath);
// Neither the class key nor the mapper's entry is left.
testing::AssertionResult FilterIsUnregistered();

// CoCreateInstance(CLSID_VantrelSplitter) as a host calls it, for IBaseFilter.
HRESULT CreateFilterThroughCom(IBaseFilter** ppFilter);
// While registered: CoCreateInstance gives a filter of this class that answers IQuenVantrel
// directly (no proxy) and is one of the loaded module's objects (its DllCanUnloadNow refuses
// until the filter is released).
testing::AssertionResult ComCreatesTheFilterOf(const CModuleUnderTest& module);
