// Whole exports as vt_export runs them, through the module loaded by path and the target's
// filter graph (Wine's real one on Windows), with the files written and checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/graph_helpers.h"
#include "tests/support/limited_opener.h"
#include "tools/export_tool/export_tool.h"
#include "tools/export_tool/output_check.h"
#include "tools/sinks/output_file.h"

namespace {

class ExportToolTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
    const testing::TestInfo* pInfo = testing::UnitTest::GetInstance()->current_test_info();
    std::string strName = std::string(pInfo->test_suite_name()) + "." + pInfo->name();
    for (char& c : strName) {
      if (c == '/') c = '_';
    }
    m_strFolder = std::string(VT_EXPORT_TEST_DIR) + "/" + strName;
    std::filesystem::remove_all(m_strFolder);
    std::filesystem::create_directories(m_strFolder);
    m_Options.strOutputDir = m_strFolder + "/out";
    m_Options.eProgress = ProgressStyle::Lines;
    m_Options.nTimeoutSeconds = 120;
    m_Environment.strModulePath = VT_MODULE_PATH;
    m_pLog = std::fopen((m_strFolder + "/log.txt").c_str(), "w+");
    ASSERT_NE(nullptr, m_pLog);
    m_Environment.pOut = m_pLog;
  }
  void TearDown() override {
    if (m_pLog != nullptr) std::fclose(m_pLog);
  }

  // Runs the tool; its output is kept for Log.
  int Export() {
    const int nExit = RunExportTool(m_Options, m_Environment);
    std::fflush(m_pLog);
    std::rewind(m_pLog);
    m_strLog.clear();
    for (int ch = std::fgetc(m_pLog); ch != EOF; ch = std::fgetc(m_pLog)) {
      m_strLog += static_cast<char>(ch);
    }
    return nExit;
  }
  bool LogHas(const std::string& strText) const {
    return m_strLog.find(strText) != std::string::npos;
  }
  std::string OutputFile(const char* pszName) const {
    return m_Options.strOutputDir + "/" + pszName;
  }
  bool Exists(const std::string& strPath) const { return std::filesystem::exists(strPath); }

  CComApartment m_Com;
  std::string m_strFolder;
  ExportOptions m_Options;
  ToolEnvironment m_Environment;
  FILE* m_pLog = nullptr;
  std::string m_strLog;
};

struct AudioExport {
  const char* pszName;
  int nBuildMode;
  int nPasses;
  int nTimeLimitMs;
};

class AudioExportTest : public ExportToolTest,
                        public testing::WithParamInterface<AudioExport> {};

TEST_P(AudioExportTest, WritesAndVerifiesEveryStream) {
  m_Options.nDurationMs = 1500;
  m_Options.video.clear();
  m_Options.audio = {{48000, 2}, {22050, 1}};
  m_Options.nBuildMode = GetParam().nBuildMode;
  m_Options.nPasses = GetParam().nPasses;
  m_Options.nTimeLimitMs = GetParam().nTimeLimitMs;
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  for (int i = 0; i < 2; ++i) {
    const std::string strPath = OutputFile(i == 0 ? "audio0.wav" : "audio1.wav");
    std::vector<BYTE> file;
    ASSERT_TRUE(ReadWholeFile(strPath, &file)) << strPath;
    EXPECT_TRUE(CheckWavFile(file, ExpectAudio(m_Options, m_Options.audio[i])).bVerified);
    EXPECT_FALSE(Exists(strPath + ".partial"));
  }
  EXPECT_TRUE(LogHas("progress")) << m_strLog;
}

const AudioExport kAudioExports[] = {
    {"OnePass", BuildMode::Export, 1, 0},
    {"TwoPasses", BuildMode::Export, 2, 0},
    {"TimeLimit", BuildMode::Export, 1, 700},
    {"Playback", BuildMode::Playback, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Modes, AudioExportTest, testing::ValuesIn(kAudioExports),
                         [](const testing::TestParamInfo<AudioExport>& info) {
                           return std::string(info.param.pszName);
                         });

// A video and an audio stream exported in each way the tool offers: every frame's time code
// and every sample's position code read back from the files.
struct VideoExport {
  const char* pszName;
  int nBuildMode;
  int nPasses;
  int nTimeLimitMs;
  double dRate;
};

class VideoExportTest : public ExportToolTest, public testing::WithParamInterface<VideoExport> {};

TEST_P(VideoExportTest, EveryFrameAndSampleVerifies) {
  const VideoExport& c = GetParam();
  m_Options.nDurationMs = 1000;
  m_Options.nBuildMode = c.nBuildMode;
  m_Options.nPasses = c.nPasses;
  m_Options.nTimeLimitMs = c.nTimeLimitMs;
  m_Options.video = {{64, 48, c.dRate, 4, 3}};
  m_Options.audio = {{48000, 2}};
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("video0.y4m: verified")) << m_strLog;
  EXPECT_TRUE(LogHas("audio0.wav: verified")) << m_strLog;
  EXPECT_TRUE(Exists(OutputFile("video0.y4m")));
}

const VideoExport kVideoExports[] = {
    {"OnePass", BuildMode::Export, 1, 0, 25.0},
    {"TwoPasses", BuildMode::Export, 2, 0, 25.0},
    {"TimeLimit", BuildMode::Export, 1, 700, 25.0},
    {"NtscRate", BuildMode::Export, 1, 0, 29.97},
};

INSTANTIATE_TEST_SUITE_P(Modes, VideoExportTest, testing::ValuesIn(kVideoExports),
                         [](const testing::TestParamInfo<VideoExport>& info) {
                           return std::string(info.param.pszName);
                         });

TEST_F(ExportToolTest, AFullDiskFailsTheExportAndLeavesNoFile) {
  m_Options.nDurationMs = 1000;
  m_Options.video.clear();
  m_Options.audio = {{48000, 2}};  // 192000 bytes
  m_Environment.opener = OpenerFailingAfter(64 * 1024);
  EXPECT_EQ(kExitFailed, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("the disk is full")) << m_strLog;
  EXPECT_FALSE(Exists(OutputFile("audio0.wav")));
  EXPECT_FALSE(Exists(OutputFile("audio0.wav.partial")));
}

TEST_F(ExportToolTest, AnOutputFolderThatCannotBeMadeFailsBeforeTheExport) {
  const std::string strBlocker = m_strFolder + "/a-file";
  std::FILE* pFile = std::fopen(strBlocker.c_str(), "w");
  ASSERT_NE(nullptr, pFile);
  std::fclose(pFile);
  m_Options.strOutputDir = strBlocker + "/out";
  EXPECT_EQ(kExitFailed, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("cannot make the output folder")) << m_strLog;
}

// --stats and --trace: the counters of every pin after the export, and a trace file that holds
// the export's story from the connections to the stop.
TEST_F(ExportToolTest, StatsAndTraceTellWhatThePinsDid) {
  m_Options.nDurationMs = 1000;
  m_Options.video = {{64, 48, 25.0, 0, 0}};
  m_Options.audio = {{48000, 2}};
  m_Options.bAvi = false;
  m_Options.bStats = true;
  m_Options.strTracePath = m_strFolder + "/trace.txt";
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("pin 0 (video, stream 0): 25 delivered, 0 refused, 1 ends")) << m_strLog;
  EXPECT_TRUE(LogHas("pin 1 (audio, stream 1): 5 delivered, 0 refused, 1 ends")) << m_strLog;

  std::FILE* pTrace = std::fopen(m_Options.strTracePath.c_str(), "r");
  ASSERT_NE(nullptr, pTrace);
  std::string strTrace;
  for (int ch = std::fgetc(pTrace); ch != EOF; ch = std::fgetc(pTrace)) {
    strTrace += static_cast<char>(ch);
  }
  std::fclose(pTrace);
  const char* const kInOrder[] = {"connected", "pause", "run", "end of stream", "stop",
                                  "disconnected"};
  size_t at = 0;
  for (const char* pszText : kInOrder) {
    at = strTrace.find(pszText, at);
    ASSERT_NE(std::string::npos, at) << "no \"" << pszText << "\" after the one before:\n"
                                     << strTrace;
  }
  EXPECT_NE(std::string::npos, strTrace.find("verbose sample")) << "every sample at Verbose";
}

TEST_F(ExportToolTest, AMissingModuleIsReported) {
  m_Environment.strModulePath = L"no-such-module.bin";
  EXPECT_EQ(kExitFailed, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("loading the module failed")) << m_strLog;
}

}  // namespace
