// COM apartments per thread, and task memory.
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Each case runs on a fresh thread, so the calls below are its whole apartment history.
struct ApartmentCase {
  const char* name;
  DWORD dwFirst;
  HRESULT hrFirst;
  DWORD dwSecond;
  // A success here, S_FALSE included, adds a second entry that the test must leave again;
  // RPC_E_CHANGED_MODE adds none.
  HRESULT hrSecond;
  APTTYPE typeAfter;
};

const DWORD kSta = COINIT_APARTMENTTHREADED;
// The extra flag does not affect the concurrency model: MtaTwice enters with kMta, then with plain
// COINIT_MULTITHREADED, and still expects S_FALSE.
const DWORD kMta = COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE;

class ApartmentRules : public ::testing::TestWithParam<ApartmentCase> {};

TEST_P(ApartmentRules, TheFirstCallDecides) {
  const ApartmentCase& c = GetParam();
  std::thread([&] {
    EXPECT_EQ(c.hrFirst, CoInitializeEx(NULL, c.dwFirst));
    EXPECT_EQ(c.hrSecond, CoInitializeEx(NULL, c.dwSecond));
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    ASSERT_EQ(S_OK, CoGetApartmentType(&type, &qualifier));
    // COM reports the first single-threaded apartment of a process as APTTYPE_MAINSTA, so which
    // STA type comes back depends on what else the process has entered.
    EXPECT_TRUE(type == c.typeAfter || (c.typeAfter == APTTYPE_STA && type == APTTYPE_MAINSTA));
    // MtaTwice needs two CoUninitialize calls, MtaThenSta only the one below.
    if (SUCCEEDED(c.hrSecond)) CoUninitialize();
    CoUninitialize();
    // This holds only while no other thread keeps an MTA alive; otherwise the thread would count
    // as an implicit member of it.
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoGetApartmentType(&type, &qualifier)) << "counts unbalanced";
  }).join();
}

INSTANTIATE_TEST_SUITE_P(
    Apartments, ApartmentRules,
    ::testing::Values(ApartmentCase{"MtaThenSta", kMta, S_OK, kSta, RPC_E_CHANGED_MODE, APTTYPE_MTA},
                      ApartmentCase{"StaThenMta", kSta, S_OK, kMta, RPC_E_CHANGED_MODE, APTTYPE_STA},
                      ApartmentCase{"MtaTwice", kMta, S_OK, COINIT_MULTITHREADED, S_FALSE, APTTYPE_MTA},
                      ApartmentCase{"StaTwice", kSta, S_OK, kSta, S_FALSE, APTTYPE_STA}),
    [](const ::testing::TestParamInfo<ApartmentCase>& info) { return std::string(info.param.name); });

TEST(Apartments, CoInitializeEntersTheSingleThreadedApartment) {
  std::thread([] {
    ASSERT_EQ(S_OK, CoInitializeEx(NULL, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE));
    // The refused call adds no entry, so the single CoUninitialize below already leaves the MTA
    // and the next CoInitialize can return S_OK.
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitialize(NULL));
    CoUninitialize();
    ASSERT_EQ(S_OK, CoInitialize(NULL));
    EXPECT_EQ(S_FALSE, CoInitialize(NULL));
    CoUninitialize();
    CoUninitialize();
  }).join();
}

TEST(Apartments, TheLastUninitializeLeaves) {
  std::thread([] {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    ASSERT_EQ(S_OK, CoInitializeEx(NULL, COINIT_MULTITHREADED));
    ASSERT_EQ(S_FALSE, CoInitializeEx(NULL, COINIT_MULTITHREADED));
    CoUninitialize();
    EXPECT_EQ(S_OK, CoGetApartmentType(&type, &qualifier)) << "left after the first of two";
    CoUninitialize();
    CoUninitialize();   // one more than entered: ignored
    // S_OK, not S_FALSE or RPC_E_CHANGED_MODE, shows that the count stands at exactly zero after
    // the surplus call.
    EXPECT_EQ(S_OK, CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)) << "free to choose again";
    CoUninitialize();
  }).join();
}

TEST(Apartments, BadArgumentsAreRefused) {
  std::thread([] {
    int reserved;
    EXPECT_EQ(E_INVALIDARG, CoInitializeEx(&reserved, COINIT_MULTITHREADED));
    EXPECT_EQ(E_INVALIDARG, CoInitializeEx(NULL, 0x100));
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoGetApartmentType(&type, &qualifier)) << "a refusal entered";
  }).join();
}

TEST(Apartments, AThreadOutsideAnyApartmentUsesTheMtaWhileItExists) {
  void* pv = nullptr;
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  std::thread([&] {
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoGetApartmentType(&type, &qualifier));
    // Without an apartment the call fails before the class is looked up, hence a different error
    // from the one expected further down.
    EXPECT_EQ(CO_E_NOTINITIALIZED,
              CoCreateInstance(CLSID_NULL, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  }).join();

  // Both events are manual-reset and start unsignalled: one reports that the MTA exists, the other
  // keeps its holder inside until the checks are done.
  HANDLE hMtaEntered = CreateEventW(NULL, TRUE, FALSE, NULL);
  HANDLE hDone = CreateEventW(NULL, TRUE, FALSE, NULL);
  std::thread mtaHolder([&] {
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    SetEvent(hMtaEntered);
    WaitForSingleObject(hDone, INFINITE);
    CoUninitialize();
  });
  // Without this wait the next thread could ask before the MTA exists and get CO_E_NOTINITIALIZED.
  WaitForSingleObject(hMtaEntered, INFINITE);
  std::thread([&] {
    ASSERT_EQ(S_OK, CoGetApartmentType(&type, &qualifier));
    EXPECT_EQ(APTTYPE_MTA, type);
    EXPECT_EQ(APTTYPEQUALIFIER_IMPLICIT_MTA, qualifier);
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_NULL, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv))
        << "the implicit MTA reaches the class lookup";
  }).join();
  SetEvent(hDone);
  // The holder waits on hDone, so it has to end before the handles are closed.
  mtaHolder.join();
  CloseHandle(hMtaEntered);
  CloseHandle(hDone);
}

TEST(TaskMemory, ReallocKeepsTheContentsAndZeroFrees) {
  char* p = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(nullptr, p);
  // Four bytes take the terminating zero along, which the string comparison after the move relies
  // on.
  memcpy(p, "abc", 4);
  p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
  ASSERT_NE(nullptr, p);
  EXPECT_STREQ("abc", p);
  EXPECT_EQ(nullptr, CoTaskMemRealloc(p, 0));   // freed: ASan reports a leak otherwise
  // An empty block is still an allocation with its own pointer, and has to be freed.
  void* pEmpty = CoTaskMemAlloc(0);
  EXPECT_NE(nullptr, pEmpty);
  CoTaskMemFree(pEmpty);
  CoTaskMemFree(NULL);
}

}  // namespace
