// The export as one unit: what a discarded run leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tools/export_tool/export_session.h"
#include "tools/export_tool/export_unit.h"
#include "tools/sinks/output_file.h"

namespace {

// A writer that still holds its file open when the run is discarded (a platform filter that
// crashed with it, an interruption in the middle of a write) must not keep the folder the run
// made: on Windows such a file goes only when its handle closes.
TEST(ExportUnitDiscard, LeavesNoFolderItMadeWhileAFileIsStillOpen) {
  const std::string strParent = std::string(VT_EXPORT_TEST_DIR) + "/ExportUnitDiscard";
  const std::string strFolder = strParent + "/made";
  std::filesystem::remove_all(Utf8Path(strParent));
  std::filesystem::create_directories(Utf8Path(strFolder));
  const std::string strFinal = strFolder + "/video0.avi";

  std::unique_ptr<COutputFile> pOpen;
  {
    CExportUnit unit(strFolder, {strFinal}, /*bMadeFolder=*/true);
    ASSERT_EQ(S_OK, OpenPlatformFile(Widen(CExportUnit::StagedPath(strFinal)).c_str(), &pOpen));
    unit.Discard();
    EXPECT_FALSE(std::filesystem::exists(Utf8Path(strFolder)));
  }
  pOpen->Close();
  pOpen.reset();
  EXPECT_TRUE(std::filesystem::is_empty(Utf8Path(strParent))) << "nothing left beside it either";
}

}  // namespace
