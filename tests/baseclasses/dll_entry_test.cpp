/*
 * Drives the DLL entry point by hand through process attach, thread attach and process detach, and
 * reads the effects from the module globals and the init counter.
 */
#include "baseclasses/dll_entry.h"

#include <gtest/gtest.h>

#include "tests/baseclasses/kit_test_templates.h"

TEST(DllEntryPointTest, AttachRecordsTheModuleAndCallsInitRoutinesBothWays) {
  // The attach call overwrites this global, so the old value is put back for later tests.
  HINSTANCE hSaved = g_hInst;
  HINSTANCE hProgram = GetModuleHandleW(NULL);
  const int cLoadsBefore = g_cKitTestInitLoads.load();

  EXPECT_TRUE(DllEntryPoint(hProgram, DLL_PROCESS_ATTACH, NULL));
  EXPECT_EQ(hProgram, g_hInst);
  EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), g_amPlatform);
  EXPECT_EQ(cLoadsBefore + 1, g_cKitTestInitLoads.load()) << "the one template with a routine, loading";

  // Thread notifications are turned off; were one to come, it changes nothing.
  EXPECT_TRUE(DllEntryPoint(hProgram, DLL_THREAD_ATTACH, NULL));
  EXPECT_EQ(cLoadsBefore + 1, g_cKitTestInitLoads.load());

  EXPECT_TRUE(DllEntryPoint(hProgram, DLL_PROCESS_DETACH, NULL));
  EXPECT_EQ(cLoadsBefore, g_cKitTestInitLoads.load());
  g_hInst = hSaved;
}
