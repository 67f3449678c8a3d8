// Whole exports as vt_export runs them, through the module loaded by path and the target's
// filter graph (Wine's real one on Windows), with the files written and checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/graph_helpers.h"
#include "tests/support/limited_opener.h"
#include "tools/export_tool/avi_export.h"
#include "tools/export_tool/export_session.h"
#include "tools/export_tool/export_tool.h"
#include "tools/export_tool/interruption.h"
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
    m_Environment.pErr = m_pLog;
  }
  void TearDown() override {
    if (m_pLog != nullptr) std::fclose(m_pLog);
  }

  // Runs the tool; its output is kept for Log.
  int Export() {
    const int nExit = RunExportTool(m_Options, m_Environment);
    std::fflush(m_pLog);
    // A stream open for both needs a reposition between writing and reading; this one also goes
    // back to the start, so m_strLog holds the whole log.
    std::rewind(m_pLog);
    m_strLog.clear();
    // ch is an int so that EOF stays distinct from a byte of value 255.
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
  // The streams differ in rate and channels, so files written under each other's names would fail
  // the check.
  m_Options.audio = {{48000, 2}, {22050, 1}};
  m_Options.nBuildMode = GetParam().nBuildMode;
  m_Options.nPasses = GetParam().nPasses;
  m_Options.nTimeLimitMs = GetParam().nTimeLimitMs;
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  for (int i = 0; i < 2; ++i) {
    const std::string strPath = OutputFile(i == 0 ? "audio0.wav" : "audio1.wav");
    std::vector<BYTE> file;
    ASSERT_TRUE(ReadWholeFile(strPath, &file)) << strPath;
    // Checks the file again apart from the tool's own verdict. The expectation comes from the same
    // options and so takes the time limit into account.
    EXPECT_TRUE(CheckWavFile(file, ExpectAudio(m_Options, m_Options.audio[i])).bVerified);
    EXPECT_FALSE(Exists(strPath + ".partial"));
  }
  EXPECT_TRUE(LogHas("progress")) << m_strLog;
}

// The limit of 700 ms lies below the duration of 1500 ms and decides the length. Audio goes out in
// chunks of 200 ms, so it ends at 800 ms, which is 38400 sample frames at 48 kHz.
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
  // Here the tool's own check is relied on, which is on by default; its verdict for each file is
  // read from the log.
  EXPECT_TRUE(LogHas("video0.y4m: verified")) << m_strLog;
  EXPECT_TRUE(LogHas("audio0.wav: verified")) << m_strLog;
  EXPECT_TRUE(Exists(OutputFile("video0.y4m")));
}

const VideoExport kVideoExports[] = {
    {"OnePass", BuildMode::Export, 1, 0, 25.0},
    {"TwoPasses", BuildMode::Export, 2, 0, 25.0},
    {"TimeLimit", BuildMode::Export, 1, 700, 25.0},
    {"NtscRate", BuildMode::Export, 1, 0, 29.97},
    // The two-pass pin fetches by whole milliseconds: every frame must still be its position's
    // at rates whose frames do not start on a millisecond.
    {"TwoPasses23_976", BuildMode::Export, 2, 0, 23.976},
    {"TwoPasses24", BuildMode::Export, 2, 0, 24.0},
    {"TwoPasses29_97", BuildMode::Export, 2, 0, 29.97},
    {"TwoPasses30", BuildMode::Export, 2, 0, 30.0},
    {"TwoPasses59_94", BuildMode::Export, 2, 0, 59.94},
    {"Playback29_97", BuildMode::Playback, 1, 0, 29.97},
};

INSTANTIATE_TEST_SUITE_P(Modes, VideoExportTest, testing::ValuesIn(kVideoExports),
                         [](const testing::TestParamInfo<VideoExport>& info) {
                           return std::string(info.param.pszName);
                         });

// An opener whose files named with pszPart run out of room after cbAllowed bytes (a disk that
// fills while that file is written); the others are the platform's.
FileOpener FullDiskFor(const wchar_t* pszPart, ULONGLONG cbAllowed) {
  const FileOpener full = OpenerFailingAfter(cbAllowed);
  const std::wstring strPart = pszPart;
  return [full, strPart](LPCWSTR pszPath, std::unique_ptr<COutputFile>* ppFile) {
    if (std::wstring(pszPath).find(strPart) != std::wstring::npos) return full(pszPath, ppFile);
    return OpenPlatformFile(pszPath, ppFile);
  };
}

// A full disk while any file is written fails the whole export: exit 1, the reason, and no file
// of the run under any name, the files already written and verified included; the folder the
// run made goes too. The AVI's multiplexer retries a refused write for ever: the export must
// still end.
struct FullDisk {
  const char* pszName;
  const wchar_t* pszFile;
  bool bNeedsAvi;
};

class FullDiskTest : public ExportToolTest, public testing::WithParamInterface<FullDisk> {};

TEST_P(FullDiskTest, FailsTheExportAndLeavesNoFile) {
  if (GetParam().bNeedsAvi && !AviExportAvailable()) GTEST_SKIP() << "no AVI multiplexer";
  m_Options.nDurationMs = 1000;
  m_Options.video = {{64, 48, 25.0, 4, 3}};  // Y4M 115 kB, AVI 154 kB
  m_Options.audio = {{48000, 2}};             // 192 kB
  m_Environment.opener = FullDiskFor(GetParam().pszFile, 64 * 1024);
  EXPECT_EQ(kExitFailed, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("the disk is full")) << m_strLog;
  EXPECT_FALSE(Exists(m_Options.strOutputDir)) << m_strLog;
}

const FullDisk kFullDisks[] = {
    {"Wav", L"audio0.wav", false},
    {"Y4m", L"video0.y4m", false},
    {"Avi", L"video0.avi", true},
};

INSTANTIATE_TEST_SUITE_P(Files, FullDiskTest, testing::ValuesIn(kFullDisks),
                         [](const testing::TestParamInfo<FullDisk>& info) {
                           return std::string(info.param.pszName);
                         });

// The AVI is read back as the Y4M is: its RIFF structure and every frame's time code.
TEST_F(ExportToolTest, TheAviIsReadBackFrameByFrame) {
  if (!AviExportAvailable()) GTEST_SKIP() << "no AVI multiplexer";
  m_Options.nDurationMs = 1000;
  m_Options.video = {{64, 48, 29.97, 4, 3}};
  m_Options.audio = {{48000, 2}};
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("video0.avi: verified: 30 of 30 frames")) << m_strLog;
  EXPECT_TRUE(LogHas("video only")) << m_strLog;
}

// An AVI past what the platform's multiplexer writes whole is not made at all, and says so;
// the rest of the export goes on.
TEST_F(ExportToolTest, AnAviPastTheMultiplexersLimitIsRefusedBeforeItStarts) {
  if (!AviExportAvailable()) GTEST_SKIP() << "no AVI multiplexer";
  m_Options.nDurationMs = 1000;
  m_Options.video = {{64, 48, 25.0, 4, 3}};
  m_Options.audio = {{48000, 2}};
  m_Environment.ullAviLimitBytes = 100 * 1000;
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("past the 0.00 GB this platform's AVI multiplexer writes whole")) << m_strLog;
  EXPECT_TRUE(LogHas("video0.avi: not made")) << m_strLog;
  EXPECT_FALSE(Exists(OutputFile("video0.avi")));
  EXPECT_FALSE(Exists(OutputFile("video0.avi.pending")));
  EXPECT_TRUE(Exists(OutputFile("video0.y4m")));
}

TEST_F(ExportToolTest, AnOutputFolderThatCannotBeMadeFailsBeforeTheExport) {
  // An ordinary file where a parent folder is needed makes it impossible to create the output
  // folder below it.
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
  // The graph's Run reaches the filter on a thread of the graph's, and a short export may have
  // ended by then: the run is in the story, but not necessarily before the end of stream.
  EXPECT_NE(std::string::npos, strTrace.find("  run hr")) << strTrace;
  const char* const kInOrder[] = {"connected", "pause", "end of stream", "stop", "disconnected"};
  size_t at = 0;
  for (const char* pszText : kInOrder) {
    at = strTrace.find(pszText, at);
    ASSERT_NE(std::string::npos, at) << "no \"" << pszText << "\" after the one before:\n"
                                     << strTrace;
  }
  EXPECT_NE(std::string::npos, strTrace.find("verbose sample")) << "every sample at Verbose";
}

TEST_F(ExportToolTest, AMissingModuleIsReported) {
  // Replaces the valid path from SetUp; the rest of the environment stays usable, so the failure
  // is the module's.
  m_Environment.strModulePath = L"no-such-module.bin";
  EXPECT_EQ(kExitFailed, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("loading the module failed")) << m_strLog;
}

}  // namespace

namespace {

// An opener whose WAV file asks for an interruption once it holds cbAt bytes: the user's
// Ctrl-C (or a termination) arriving in the middle of the export, at a point the test knows.
FileOpener InterruptingAt(ULONGLONG cbAt, int nExitCode) {
  return [cbAt, nExitCode](LPCWSTR pszPath, std::unique_ptr<COutputFile>* ppFile) {
    class CInterruptingFile : public COutputFile {
     public:
      CInterruptingFile(std::unique_ptr<COutputFile> pFile, ULONGLONG cbAt, int nExitCode)
          : m_pFile(std::move(pFile)), m_cbAt(cbAt), m_nExitCode(nExitCode) {}
      HRESULT WriteAt(ULONGLONG ullOffset, const void* pv, ULONG cb) override {
        if (ullOffset + cb >= m_cbAt) RequestInterruption(m_nExitCode);
        return m_pFile->WriteAt(ullOffset, pv, cb);
      }
      HRESULT SetSize(ULONGLONG ullSize) override { return m_pFile->SetSize(ullSize); }
      HRESULT Close() override { return m_pFile->Close(); }

     private:
      std::unique_ptr<COutputFile> m_pFile;
      const ULONGLONG m_cbAt;
      const int m_nExitCode;
    };
    std::unique_ptr<COutputFile> pFile;
    const HRESULT hr = OpenPlatformFile(pszPath, &pFile);
    if (FAILED(hr)) return hr;
    if (std::wstring(pszPath).find(L"audio0.wav") == std::wstring::npos) {
      *ppFile = std::move(pFile);
    } else {
      ppFile->reset(new CInterruptingFile(std::move(pFile), cbAt, nExitCode));
    }
    return S_OK;
  };
}

struct Interruption {
  const char* pszName;
  int nExitCode;
  const char* pszSays;
};

class InterruptionTest : public ExportToolTest, public testing::WithParamInterface<Interruption> {
 protected:
  void TearDown() override {
    ClearInterruption();
    ExportToolTest::TearDown();
  }
};

// An interruption stops the graph, removes every file of the run (the folder it made too),
// says so in one line and leaves with the shell's code for the signal.
TEST_P(InterruptionTest, StopsRemovesTheFilesAndExitsWithTheSignalsCode) {
  m_Options.nDurationMs = 2000;
  m_Options.video = {{64, 48, 25.0, 4, 3}};
  m_Options.audio = {{48000, 2}};
  m_Environment.opener = InterruptingAt(100 * 1000, GetParam().nExitCode);
  EXPECT_EQ(GetParam().nExitCode, Export()) << m_strLog;
  EXPECT_TRUE(LogHas(GetParam().pszSays)) << m_strLog;
  EXPECT_FALSE(Exists(m_Options.strOutputDir)) << m_strLog;
}

const Interruption kInterruptions[] = {
    {"CtrlC", kExitInterrupted, "vt_export: interrupted; the files of this run removed"},
    {"Termination", kExitTerminated, "vt_export: terminated; the files of this run removed"},
};

INSTANTIATE_TEST_SUITE_P(Signals, InterruptionTest, testing::ValuesIn(kInterruptions),
                         [](const testing::TestParamInfo<Interruption>& info) {
                           return std::string(info.param.pszName);
                         });

// Files of an earlier export under this one's names are replaced only with -y; without it, or
// with -n, the export refuses before writing anything and names the file.
struct Overwrite {
  const char* pszName;
  OverwritePolicy ePolicy;
  int nExit;
  bool bReplaced;
  const char* pszSays;
};

class OverwriteTest : public ExportToolTest, public testing::WithParamInterface<Overwrite> {};

TEST_P(OverwriteTest, AnEarlierFileIsReplacedOnlyWhenAsked) {
  m_Options.nDurationMs = 500;
  m_Options.video.clear();
  m_Options.audio = {{48000, 2}};
  m_Options.eOverwrite = GetParam().ePolicy;
  std::filesystem::create_directories(m_Options.strOutputDir);
  const std::string strEarlier = OutputFile("audio0.wav");
  std::FILE* pFile = std::fopen(strEarlier.c_str(), "w");
  ASSERT_NE(nullptr, pFile);
  std::fputs("earlier", pFile);
  std::fclose(pFile);
  EXPECT_EQ(GetParam().nExit, Export()) << m_strLog;
  EXPECT_TRUE(LogHas(GetParam().pszSays)) << m_strLog;
  EXPECT_EQ(GetParam().bReplaced, std::filesystem::file_size(strEarlier) != 7) << m_strLog;
  EXPECT_FALSE(Exists(strEarlier + ".pending"));
}

const Overwrite kOverwrites[] = {
    {"Refused", OverwritePolicy::Refuse, kExitFailed, false, "audio0.wav exists; give -y"},
    {"No", OverwritePolicy::No, kExitFailed, false, "audio0.wav exists; not overwriting it (-n)"},
    {"Yes", OverwritePolicy::Yes, kExitVerified, true, "audio0.wav: verified"},
};

INSTANTIATE_TEST_SUITE_P(Policies, OverwriteTest, testing::ValuesIn(kOverwrites),
                         [](const testing::TestParamInfo<Overwrite>& info) {
                           return std::string(info.param.pszName);
                         });

// The listing goes to standard output, everything else (the plan, the progress, the verdict)
// to standard error; a file of another run in the folder is named in the listing.
TEST_F(ExportToolTest, TheListingGoesToStdoutTheRestToStderr) {
  m_Options.nDurationMs = 500;
  m_Options.video.clear();
  m_Options.audio = {{48000, 2}};
  std::filesystem::create_directories(m_Options.strOutputDir);
  std::FILE* pStale = std::fopen(OutputFile("video3.y4m").c_str(), "w");
  ASSERT_NE(nullptr, pStale);
  std::fclose(pStale);
  std::FILE* pErr = std::fopen((m_strFolder + "/stderr.txt").c_str(), "w+");
  ASSERT_NE(nullptr, pErr);
  m_Environment.pErr = pErr;
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  std::fflush(pErr);
  std::rewind(pErr);
  std::string strErr;
  for (int ch = std::fgetc(pErr); ch != EOF; ch = std::fgetc(pErr)) {
    strErr += static_cast<char>(ch);
  }
  std::fclose(pErr);
  EXPECT_TRUE(LogHas("files in ")) << m_strLog;
  EXPECT_TRUE(LogHas("audio0.wav: verified")) << m_strLog;
  EXPECT_TRUE(LogHas("video3.y4m: not of this export")) << m_strLog;
  EXPECT_FALSE(LogHas("progress")) << m_strLog;
  EXPECT_FALSE(LogHas("vt_export:")) << m_strLog;
  EXPECT_NE(std::string::npos, strErr.find("vt_export: 0.500 s timeline")) << strErr;
  EXPECT_NE(std::string::npos, strErr.find("progress")) << strErr;
  EXPECT_NE(std::string::npos, strErr.find("vt_export: every file verified")) << strErr;
  EXPECT_EQ(std::string::npos, strErr.find("files in")) << strErr;
}

}  // namespace

namespace {

std::string FileText(const std::string& strPath) {
  std::vector<BYTE> bytes;
  if (!ReadWholeFile(strPath, &bytes)) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

// -q leaves only the listing (and warnings and errors); --progress FILE gets key=value blocks,
// the last one progress=end, for each run and once the files are checked.
TEST_F(ExportToolTest, QuietLeavesTheListingAndTheProgressGoesToItsFile) {
  m_Options.nDurationMs = 1000;
  m_Options.video = {{64, 48, 25.0, 4, 3}};
  m_Options.audio = {{48000, 2}};
  m_Options.eVerbosity = Verbosity::Quiet;
  m_Options.strProgressFile = m_strFolder + "/progress.txt";
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  EXPECT_FALSE(LogHas("timeline in export mode")) << m_strLog;
  EXPECT_FALSE(LogHas("progress ")) << m_strLog;
  EXPECT_FALSE(LogHas("every file verified")) << m_strLog;
  EXPECT_TRUE(LogHas("video0.y4m: verified")) << m_strLog;
  const std::string strProgress = FileText(m_Options.strProgressFile);
  EXPECT_NE(std::string::npos, strProgress.find("run=file\nframe=25\ntotal_frames=25\n"))
      << strProgress;
  const size_t atEnd = strProgress.rfind("progress=");
  ASSERT_NE(std::string::npos, atEnd) << strProgress;
  EXPECT_EQ("progress=end\n", strProgress.substr(atEnd)) << strProgress;
  EXPECT_EQ(strProgress.find("progress=end"), atEnd) << "one end";
}

}  // namespace

namespace {

// A 5.1 export: its WAV carries WAVE_FORMAT_EXTENSIBLE and verifies.
TEST_F(ExportToolTest, ASixChannelExportVerifiesInTheExtensibleForm) {
  m_Options.nDurationMs = 500;
  m_Options.video.clear();
  m_Options.audio = {{48000, 6}};
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("audio0.wav: verified")) << m_strLog;
  std::vector<BYTE> file;
  ASSERT_TRUE(ReadWholeFile(OutputFile("audio0.wav"), &file));
  ASSERT_GT(file.size(), 68u);
  EXPECT_EQ(0xFE, file[20]);
  EXPECT_EQ(0xFF, file[21]);
}

}  // namespace

namespace {

ULONGLONG Fnv1a64(const std::vector<BYTE>& bytes) {
  ULONGLONG ullHash = 0xcbf29ce484222325ULL;
  for (BYTE b : bytes) {
    ullHash ^= b;
    ullHash *= 0x100000001b3ULL;
  }
  return ullHash;
}

// One picture on every target: the reference host draws each frame straight in the format
// asked for, by the same code everywhere, so the same command writes the same Y4M bytes
// natively and under Wine. The digest is the file's on both.
TEST_F(ExportToolTest, TheY4mIsTheSameOnEveryTarget) {
  m_Options.nDurationMs = 200;
  m_Options.video = {{64, 48, 25.0, 4, 3}};
  m_Options.audio.clear();
  m_Options.bAvi = false;
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  std::vector<BYTE> file;
  ASSERT_TRUE(ReadWholeFile(OutputFile("video0.y4m"), &file));
  EXPECT_EQ(0xf15c186bbda3924full, Fnv1a64(file)) << std::hex << Fnv1a64(file);
}

}  // namespace

namespace {

// A folder named in any script: the tool's text is UTF-8 on every target, its files reach the
// platform's wide calls whole, and the listing names them as given.
TEST_F(ExportToolTest, AFolderWithNonAsciiCharactersIsWrittenAndNamed) {
  m_Options.nDurationMs = 500;
  m_Options.video = {{64, 48, 25.0, 4, 3}};
  m_Options.audio = {{48000, 2}};
  m_Options.strOutputDir = m_strFolder + "/Ünïcødé 出力";
  ASSERT_EQ(kExitVerified, Export()) << m_strLog;
  EXPECT_TRUE(LogHas("files in " + m_Options.strOutputDir + ":")) << m_strLog;
  EXPECT_TRUE(std::filesystem::exists(Utf8Path(OutputFile("video0.y4m")))) << m_strLog;
  EXPECT_TRUE(std::filesystem::exists(Utf8Path(OutputFile("audio0.wav")))) << m_strLog;
}

}  // namespace
