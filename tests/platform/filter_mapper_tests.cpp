// The stand-in's filter mapper: registrations land where the platform's mapper keeps them and
// read back from the registry; bad registrations are refused without touching the registry.
#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vt_standin.h"

namespace {

// {6F1B0C3A-5D2E-4A7B-9C18-2E4D6A8B0C11}, a filter that exists only in these tests.
const CLSID kTestFilter = {0x6f1b0c3a, 0x5d2e, 0x4a7b, {0x9c, 0x18, 0x2e, 0x4d, 0x6a, 0x8b, 0x0c, 0x11}};
// {6F1B0C3A-5D2E-4A7B-9C18-2E4D6A8B0C12}, a category of these tests.
const CLSID kTestCategory = {0x6f1b0c3a, 0x5d2e, 0x4a7b, {0x9c, 0x18, 0x2e, 0x4d, 0x6a, 0x8b, 0x0c, 0x12}};
// The Win32 code 2, ERROR_FILE_NOT_FOUND, wrapped as an HRESULT of facility 7. The cast is needed
// because the literal is too large for a signed 32-bit value.
const HRESULT kFileNotFound = HRESULT(0x80070002);

// The braced form takes 38 characters and a terminator, so 40 is enough. Registry paths and the
// CLSID values the tests compare with both use this text.
std::wstring GuidText(REFGUID guid) {
  WCHAR sz[40] = {};
  StringFromGUID2(guid, sz, 40);
  return sz;
}

// The path is relative to HKEY_CLASSES_ROOT, as KeyExists and ReadValue expect. The instance text
// goes in unchanged: kTestCategory with "Instance A" gives
// CLSID\{6F1B0C3A-5D2E-4A7B-9C18-2E4D6A8B0C12}\Instance\Instance A.
std::wstring InstanceKey(REFCLSID category, const std::wstring& instance) {
  return L"CLSID\\" + GuidText(category) + L"\\Instance\\" + instance;
}

// Where a filter lands when the caller gives neither a category nor an instance name: the legacy
// category, with the filter's CLSID text standing in as the instance name.
std::wstring LegacyKeyOf(REFCLSID clsid) {
  return InstanceKey(CLSID_LegacyAmFilterCategory, GuidText(clsid));
}

// Every failure to open counts as absent, not just a missing key.
bool KeyExists(const std::wstring& path) {
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(hKey);
  return true;
}

// The value's bytes; empty (and a test failure) when it cannot be read.
std::vector<BYTE> ReadValue(const std::wstring& path, LPCWSTR pName, DWORD dwExpectedType) {
  std::vector<BYTE> data;
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
    // ADD_FAILURE rather than a fatal assertion, because those return without a value and so
    // compile only in void functions. The test goes on with empty data.
    ADD_FAILURE() << "no key " << std::string(path.begin(), path.end());
    return data;
  }
  DWORD dwType = 0;
  DWORD cb = 0;
  // The first query passes no buffer and only learns the size; the second fills the buffer. If the
  // value is missing, dwType stays 0 and data stays empty, so both checks below report it.
  if (RegQueryValueExW(hKey, pName, NULL, &dwType, NULL, &cb) == ERROR_SUCCESS) {
    data.resize(cb);
    if (RegQueryValueExW(hKey, pName, NULL, &dwType, data.data(), &cb) != ERROR_SUCCESS) {
      data.clear();
    }
  }
  RegCloseKey(hKey);
  EXPECT_EQ(dwType, dwExpectedType);
  EXPECT_FALSE(data.empty());
  return data;
}

// Turns the stored bytes into characters and drops trailing terminators, which a REG_SZ value may
// include in its size. "Named" stored with its terminator is 12 bytes with two-byte characters: 6
// characters, 5 after trimming.
std::wstring ReadString(const std::wstring& path, LPCWSTR pName) {
  const std::vector<BYTE> data = ReadValue(path, pName, REG_SZ);
  std::wstring text(data.size() / sizeof(WCHAR), L'\0');
  if (!data.empty()) std::memcpy(&text[0], data.data(), text.size() * sizeof(WCHAR));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// Reads the FilterData layout field by field.
class CFilterDataReader {
 public:
  explicit CFilterDataReader(std::vector<BYTE> data) : m_data(std::move(data)) {}
  DWORD Dword() {
    // Starts at zero because a failed Read returns only from Read itself: the caller still gets 0
    // here, and the test goes on with the failure recorded.
    DWORD dw = 0;
    Read(&dw, sizeof dw);
    return dw;
  }
  GUID Guid() {
    GUID guid = {};
    Read(&guid, sizeof guid);
    return guid;
  }
  // Checked last in a layout test, so that extra bytes after the expected fields fail it too.
  bool AtEnd() const { return m_offset == m_data.size(); }

 private:
  // Must return void for ASSERT_LE to compile. On a short value it leaves both the target and the
  // offset alone, so nothing is read past the end.
  void Read(void* p, size_t cb) {
    ASSERT_LE(m_offset + cb, m_data.size()) << "FilterData ends early";
    std::memcpy(p, m_data.data() + m_offset, cb);
    m_offset += cb;
  }
  std::vector<BYTE> m_data;
  size_t m_offset = 0;
};

class FilterMapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM must be up before the mappers are created. SUCCEEDED also accepts S_FALSE, for a thread
    // that was already initialised, which needs its own CoUninitialize just the same.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
    VtStandinResetRegistry();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(&m_pMapper2)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                               reinterpret_cast<void**>(&m_pMapper)),
              S_OK);
  }
  // Runs even when SetUp stopped at an assertion, hence the null checks. The interfaces are
  // released before CoUninitialize, since COM objects must not be used after it.
  void TearDown() override {
    if (m_pMapper2) m_pMapper2->Release();
    if (m_pMapper) m_pMapper->Release();
    VtStandinResetRegistry();
    CoUninitialize();
  }

  IFilterMapper2* m_pMapper2 = NULL;
  IFilterMapper* m_pMapper = NULL;
};

// The ways a filter gets into the legacy category: both REGFILTER2 versions with no category
// given, and the old mapper.
enum class Registration { Mapper2Version1, Mapper2Version2, Mapper };

// One way to register, with the merit to expect back. The label becomes part of the test's name,
// so it must be unique and hold only letters and digits.
struct RoundTripCase {
  const char* pLabel;
  Registration how;
  DWORD dwMerit;
};

class FilterMapperRoundTrip : public FilterMapperTest,
                              public ::testing::WithParamInterface<RoundTripCase> {
 protected:
  // Apart from version and merit, rf2 stays zeroed, so these filters have no pins. The old mapper
  // takes the merit as an argument and ignores rf2.
  HRESULT Register(const RoundTripCase& c, LPCWSTR pName) {
    REGFILTER2 rf2 = {};
    rf2.dwMerit = c.dwMerit;
    switch (c.how) {
      case Registration::Mapper2Version1:
        rf2.dwVersion = 1;
        return m_pMapper2->RegisterFilter(kTestFilter, pName, NULL, NULL, NULL, &rf2);
      case Registration::Mapper2Version2:
        rf2.dwVersion = 2;
        return m_pMapper2->RegisterFilter(kTestFilter, pName, NULL, NULL, NULL, &rf2);
      case Registration::Mapper:
        return m_pMapper->RegisterFilter(kTestFilter, pName, c.dwMerit);
    }
    // Reached only if the value matches no enumerator; it gives every path a result.
    return E_UNEXPECTED;
  }
  // The null category and instance name must match what Register passed, or a different key would
  // be looked up.
  HRESULT Unregister(const RoundTripCase& c) {
    return c.how == Registration::Mapper ? m_pMapper->UnregisterFilter(kTestFilter)
                                         : m_pMapper2->UnregisterFilter(NULL, NULL, kTestFilter);
  }
};

TEST_P(FilterMapperRoundTrip, RegistersReadsBackAndUnregisters) {
  const RoundTripCase& c = GetParam();
  const std::wstring key = LegacyKeyOf(kTestFilter);
  ASSERT_EQ(Register(c, L"Round Trip Filter"), S_OK);

  EXPECT_EQ(ReadString(key, L"FriendlyName"), L"Round Trip Filter");
  EXPECT_EQ(ReadString(key, L"CLSID"), GuidText(kTestFilter));
  CFilterDataReader data(ReadValue(key, L"FilterData", REG_BINARY));
  // The stored version is 2 in all three cases, even for a version 1 structure or the old mapper.
  // With no pins the whole value is four DWORDs, 16 bytes.
  EXPECT_EQ(data.Dword(), 2u) << "version";
  EXPECT_EQ(data.Dword(), c.dwMerit) << "merit";
  EXPECT_EQ(data.Dword(), 0u) << "pins";
  EXPECT_EQ(data.Dword(), 0u) << "reserved";
  EXPECT_TRUE(data.AtEnd());

  // Registering again replaces the entry, as self-registration does after unregistering.
  ASSERT_EQ(Register(c, L"Renamed Filter"), S_OK);
  EXPECT_EQ(ReadString(key, L"FriendlyName"), L"Renamed Filter");

  // One call is enough after two registrations, because the second replaced the first. The repeat
  // then finds nothing.
  EXPECT_EQ(Unregister(c), S_OK);
  EXPECT_FALSE(KeyExists(key));
  EXPECT_EQ(Unregister(c), kFileNotFound);
}

// The merits differ from the default of zero, so one that was dropped on the way would show. The
// lambda yields names ending in, for example, "/Mapper2Version1".
INSTANTIATE_TEST_SUITE_P(
    Ways, FilterMapperRoundTrip,
    ::testing::Values(RoundTripCase{"Mapper2Version1", Registration::Mapper2Version1, MERIT_NORMAL},
                      RoundTripCase{"Mapper2Version2", Registration::Mapper2Version2,
                                    MERIT_DO_NOT_USE},
                      RoundTripCase{"Mapper", Registration::Mapper, MERIT_NORMAL + 1}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.pLabel; });

TEST_F(FilterMapperTest, UnregisteringAnAbsentFilterIsFileNotFound) {
  EXPECT_EQ(m_pMapper2->UnregisterFilter(NULL, NULL, kTestFilter), kFileNotFound);
  EXPECT_EQ(m_pMapper->UnregisterFilter(kTestFilter), kFileNotFound);
}

// With a category and an instance name given, the entry goes under exactly those and no copy
// appears in the legacy category. Removing it takes the same pair.
TEST_F(FilterMapperTest, CategoryAndInstanceNameChooseTheKey) {
  REGFILTER2 rf2 = {};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_NORMAL;
  ASSERT_EQ(m_pMapper2->RegisterFilter(kTestFilter, L"Named", NULL, &kTestCategory, L"Instance A",
                                       &rf2),
            S_OK);
  const std::wstring key = InstanceKey(kTestCategory, L"Instance A");
  EXPECT_EQ(ReadString(key, L"CLSID"), GuidText(kTestFilter));
  EXPECT_FALSE(KeyExists(LegacyKeyOf(kTestFilter)));

  EXPECT_EQ(m_pMapper2->UnregisterFilter(&kTestCategory, NULL, kTestFilter), kFileNotFound)
      << "the instance name, not the CLSID, names this entry";
  EXPECT_EQ(m_pMapper2->UnregisterFilter(&kTestCategory, L"Instance A", kTestFilter), S_OK);
  EXPECT_FALSE(KeyExists(key));
}

// The expected value is 176 bytes: a 16-byte header, 124 for the first pin (five DWORDs, the
// category, four type GUIDs, a 24-byte medium) and 36 for the second.
TEST_F(FilterMapperTest, PinsAreWrittenInTheDocumentedLayout) {
  const REGPINTYPES types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}, {&MEDIATYPE_Audio, NULL}};
  // Reuses the category's GUID as an arbitrary medium class. The numbers 7 and 9 differ, so
  // swapped fields would be noticed.
  const REGPINMEDIUM medium = {kTestCategory, 7, 9};
  REGFILTERPINS2 pins[2] = {};
  pins[0].dwFlags = REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY;
  pins[0].cInstances = 3;
  pins[0].nMediaTypes = 2;
  pins[0].lpMediaType = types;
  pins[0].nMediums = 1;
  pins[0].lpMedium = &medium;
  pins[0].clsPinCategory = &kTestCategory;
  pins[1].dwFlags = REG_PINFLAG_B_RENDERER;
  REGFILTER2 rf2 = {};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_NORMAL;
  rf2.cPins2 = 2;
  rf2.rgPins2 = pins;
  ASSERT_EQ(m_pMapper2->RegisterFilter(kTestFilter, L"Pins", NULL, NULL, NULL, &rf2), S_OK);

  CFilterDataReader data(ReadValue(LegacyKeyOf(kTestFilter), L"FilterData", REG_BINARY));
  EXPECT_EQ(data.Dword(), 2u);
  EXPECT_EQ(data.Dword(), DWORD(MERIT_NORMAL));
  EXPECT_EQ(data.Dword(), 2u);
  EXPECT_EQ(data.Dword(), 0u);
  // First pin: flags, instances, counts, category, types (an open subtype as GUID_NULL), medium.
  EXPECT_EQ(data.Dword(), DWORD(REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY));
  EXPECT_EQ(data.Dword(), 3u);
  EXPECT_EQ(data.Dword(), 2u);
  EXPECT_EQ(data.Dword(), 1u);
  // Tells whether the pin has a category: 1 here, 0 for the second pin. The GUID is stored either
  // way, as GUID_NULL when there is none.
  EXPECT_EQ(data.Dword(), 1u);
  EXPECT_TRUE(data.Guid() == kTestCategory);
  EXPECT_TRUE(data.Guid() == MEDIATYPE_Video);
  EXPECT_TRUE(data.Guid() == MEDIASUBTYPE_YV12);
  EXPECT_TRUE(data.Guid() == MEDIATYPE_Audio);
  EXPECT_TRUE(data.Guid() == GUID_NULL);
  EXPECT_TRUE(data.Guid() == kTestCategory);
  EXPECT_EQ(data.Dword(), 7u);
  EXPECT_EQ(data.Dword(), 9u);
  // Second pin: a renderer pin with nothing else.
  EXPECT_EQ(data.Dword(), DWORD(REG_PINFLAG_B_RENDERER));
  // Instances, type count, medium count and the category marker.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(data.Dword(), 0u);
  EXPECT_TRUE(data.Guid() == GUID_NULL);
  EXPECT_TRUE(data.AtEnd());
}

// The two booleans set become bits of the flags field, and the pin is otherwise stored in the same
// layout as a version 2 pin. AtEnd shows that the name "Output" is not stored.
TEST_F(FilterMapperTest, VersionOnePinsBecomeFlags) {
  const REGPINTYPES type = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32};
  REGFILTERPINS pin = {};
  pin.strName = const_cast<LPWSTR>(L"Output");
  pin.bOutput = TRUE;
  pin.bZero = TRUE;
  pin.nMediaTypes = 1;
  pin.lpMediaType = &type;
  REGFILTER2 rf2 = {};
  rf2.dwVersion = 1;
  rf2.dwMerit = MERIT_NORMAL;
  rf2.cPins = 1;
  rf2.rgPins = &pin;
  ASSERT_EQ(m_pMapper2->RegisterFilter(kTestFilter, L"V1", NULL, NULL, NULL, &rf2), S_OK);

  CFilterDataReader data(ReadValue(LegacyKeyOf(kTestFilter), L"FilterData", REG_BINARY));
  for (DWORD expected : {2u, DWORD(MERIT_NORMAL), 1u, 0u}) EXPECT_EQ(data.Dword(), expected);
  EXPECT_EQ(data.Dword(), DWORD(REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_ZERO));
  // No instances, one media type, no mediums, no category.
  for (DWORD expected : {0u, 1u, 0u, 0u}) EXPECT_EQ(data.Dword(), expected);
  EXPECT_TRUE(data.Guid() == GUID_NULL);
  EXPECT_TRUE(data.Guid() == MEDIATYPE_Video);
  EXPECT_TRUE(data.Guid() == MEDIASUBTYPE_RGB32);
  EXPECT_TRUE(data.AtEnd());
}

// A refused registration leaves an earlier registration of the same filter exactly as it was.
TEST_F(FilterMapperTest, BadRegistrationsChangeNothing) {
  REGFILTER2 good = {};
  good.dwVersion = 2;
  good.dwMerit = MERIT_NORMAL;
  ASSERT_EQ(m_pMapper2->RegisterFilter(kTestFilter, L"Original", NULL, NULL, NULL, &good), S_OK);
  const std::wstring key = LegacyKeyOf(kTestFilter);
  const std::vector<BYTE> original = ReadValue(key, L"FilterData", REG_BINARY);

  REGFILTERPINS2 typelessPin = {};
  typelessPin.nMediaTypes = 2;  // but no table
  REGFILTERPINS2 mediumlessPin = {};
  mediumlessPin.nMediums = 1;  // but no table
  IMoniker* pMoniker = NULL;
  // Each row breaks one rule and is otherwise acceptable, so the expected code can be tied to that
  // rule.
  struct BadCase {
    const char* pLabel;
    DWORD dwVersion;
    ULONG cPins;
    const REGFILTERPINS2* pPins;
    LPCWSTR pName;
    IMoniker** ppMoniker;
    HRESULT hrExpected;
  } const cases[] = {
      {"version 0", 0, 0, NULL, L"Bad", NULL, E_INVALIDARG},
      {"version 3", 3, 0, NULL, L"Bad", NULL, E_INVALIDARG},
      {"pin count without pins", 2, 1, NULL, L"Bad", NULL, E_POINTER},
      {"type count without types", 2, 1, &typelessPin, L"Bad", NULL, E_POINTER},
      {"medium count without mediums", 2, 1, &mediumlessPin, L"Bad", NULL, E_POINTER},
      {"no name", 2, 0, NULL, NULL, NULL, E_POINTER},
      {"a moniker asked for", 2, 0, NULL, L"Bad", &pMoniker, E_NOTIMPL},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.pLabel);
    REGFILTER2 rf2 = {};
    rf2.dwVersion = c.dwVersion;
    // Differs from the original's merit, so a refused call that still wrote FilterData would
    // change the bytes compared below.
    rf2.dwMerit = MERIT_DO_NOT_USE;
    rf2.cPins2 = c.cPins;
    rf2.rgPins2 = c.pPins;
    EXPECT_EQ(m_pMapper2->RegisterFilter(kTestFilter, c.pName, c.ppMoniker, NULL, NULL, &rf2),
              c.hrExpected);
    EXPECT_EQ(ReadString(key, L"FriendlyName"), L"Original");
    EXPECT_EQ(ReadValue(key, L"FilterData", REG_BINARY), original);
    EXPECT_EQ(pMoniker, nullptr);
  }
  // These two do not fit the table: one has no REGFILTER2 at all, the other goes through the old
  // mapper.
  EXPECT_EQ(m_pMapper2->RegisterFilter(kTestFilter, L"Bad", NULL, NULL, NULL, NULL), E_POINTER);
  EXPECT_EQ(m_pMapper->RegisterFilter(kTestFilter, NULL, MERIT_NORMAL), E_POINTER);
  EXPECT_EQ(ReadString(key, L"FriendlyName"), L"Original");
}

// A category is itself stored as an instance, under one fixed parent category, with its GUID text
// as the instance name. Its merit is a separate DWORD value instead of part of FilterData.
TEST_F(FilterMapperTest, CreateCategoryListsTheCategory) {
  ASSERT_EQ(m_pMapper2->CreateCategory(kTestCategory, MERIT_NORMAL, L"Test Category"), S_OK);
  const std::wstring key =
      L"CLSID\\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\\Instance\\" + GuidText(kTestCategory);
  EXPECT_EQ(ReadString(key, L"FriendlyName"), L"Test Category");
  EXPECT_EQ(ReadString(key, L"CLSID"), GuidText(kTestCategory));
  const std::vector<BYTE> merit = ReadValue(key, L"Merit", REG_DWORD);
  // Fatal, so that the copy below cannot read past a shorter value.
  ASSERT_EQ(merit.size(), sizeof(DWORD));
  DWORD dwMerit = 0;
  std::memcpy(&dwMerit, merit.data(), sizeof dwMerit);
  EXPECT_EQ(dwMerit, DWORD(MERIT_NORMAL));
}

TEST_F(FilterMapperTest, OneObjectAnswersBothMapperInterfaces) {
  IFilterMapper* pOld = NULL;
  ASSERT_EQ(m_pMapper2->QueryInterface(IID_IFilterMapper, reinterpret_cast<void**>(&pOld)), S_OK);
  // Only the success of the query matters, so the reference it added is given back at once.
  pOld->Release();
  // Any non-null outer object makes this a request for aggregation. It asks for IID_IUnknown
  // because COM allows no other interface there, which leaves aggregation itself as the reason for
  // refusal.
  IUnknown* pOuter = reinterpret_cast<IUnknown*>(m_pMapper2);
  IUnknown* pInner = NULL;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, pOuter, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&pInner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(pInner, nullptr);
}

}  // namespace
