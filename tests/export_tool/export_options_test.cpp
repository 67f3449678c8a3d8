// The command line: what good ones set, and that bad ones are refused with a reason.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/export_tool/export_options.h"

namespace {

// Splits at whitespace only and knows no quoting, so a test line cannot hold an argument with a
// space in it. The program name goes first because a real argv begins with it: "--passes 2"
// becomes three words, and an empty line still gives one. "--output=" stays a single word, which
// is how an empty value can be tested.
std::vector<std::string> Words(const std::string& strLine) {
  std::vector<std::string> words{"vt_export"};
  std::istringstream in(strLine);
  for (std::string strWord; in >> strWord;) words.push_back(strWord);
  return words;
}

// Takes the path a real start takes, argc and argv included, and hands back the outcome while the
// settings land in pOptions.
ParseOutcome Parse(const std::string& strLine, ExportOptions* pOptions) {
  const std::vector<std::string> words = Words(strLine);
  std::vector<const char*> argv;
  // These pointers borrow the text of words, which therefore has to stay unchanged and alive until
  // ParseCommandLine returns.
  for (const std::string& strWord : words) argv.push_back(strWord.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), pOptions);
}

TEST(ExportOptionsTest, NoArgumentsGiveTheEmbeddedDefault) {
  ExportOptions options;
  ASSERT_TRUE(Parse("", &options).bRun);
  EXPECT_EQ(10000, options.nDurationMs);
  ASSERT_EQ(1u, options.video.size());
  EXPECT_EQ(1280, options.video[0].nWidth);
  EXPECT_EQ(720, options.video[0].nHeight);
  // Rates are compared with gtest's tolerance of four units in the last place, while whole numbers
  // are compared exactly.
  EXPECT_DOUBLE_EQ(29.97, options.video[0].dFramesPerSecond);
  ASSERT_EQ(1u, options.audio.size());
  EXPECT_EQ(48000, options.audio[0].nSamplesPerSec);
  EXPECT_EQ(2, options.audio[0].nChannels);
  EXPECT_EQ(BuildMode::Export, options.nBuildMode);
  EXPECT_EQ(1, options.nPasses);
  EXPECT_TRUE(options.bAvi);
  EXPECT_TRUE(options.bVerify);
}

// One accepted line and the check of what it sets. The check is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct GoodLine {
  const char* pszName;
  const char* pszLine;
  void (*check)(const ExportOptions&);
};

class GoodCommandLineTest : public testing::TestWithParam<GoodLine> {};

// The outcome is asserted before the check runs, so a refused line fails with the parser's own
// message and not with a series of wrong values.
TEST_P(GoodCommandLineTest, SetsWhatItSays) {
  ExportOptions options;
  const ParseOutcome outcome = Parse(GetParam().pszLine, &options);
  ASSERT_TRUE(outcome.bRun) << outcome.strMessage;
  GetParam().check(options);
}

// Each check covers the fields its line is about. Where it indexes a stream list it asserts the
// size first, since a shorter list would be read past its end.
const GoodLine kGoodLines[] = {
    {"NtscRatesAndAspect", "--video 1920x1080@23.976/16:9 --video 720x480@59.94",
     [](const ExportOptions& o) {
       ASSERT_EQ(2u, o.video.size());
       EXPECT_DOUBLE_EQ(23.976, o.video[0].dFramesPerSecond);
       EXPECT_EQ(16, o.video[0].nAspectX);
       EXPECT_EQ(9, o.video[0].nAspectY);
       EXPECT_DOUBLE_EQ(59.94, o.video[1].dFramesPerSecond);
       // The second stream gives no "/X:Y" part, and its aspect stays 0:0 instead of taking over
       // the 16:9 of the stream before it.
       EXPECT_EQ(0, o.video[1].nAspectX);
       EXPECT_TRUE(o.audio.empty()) << "streams given replace the default ones";
     }},
    {"AudioOnly", "--audio 44100:1 --audio 48000:6", [](const ExportOptions& o) {
       // Audio streams alone also drop the default video stream: naming a stream of one kind
       // replaces the defaults of both.
       EXPECT_TRUE(o.video.empty());
       ASSERT_EQ(2u, o.audio.size());
       EXPECT_EQ(44100, o.audio[0].nSamplesPerSec);
       EXPECT_EQ(6, o.audio[1].nChannels);
     }},
    {"TwoPassesWithLimit", "--passes 2 --time-limit 2.5 --duration 4",
     [](const ExportOptions& o) {
       EXPECT_EQ(2, o.nPasses);
       // Times are given in seconds, fractions allowed, and kept in whole milliseconds: 2.5
       // becomes 2500 and the duration of 4 becomes 4000.
       EXPECT_EQ(2500, o.nTimeLimitMs);
       EXPECT_EQ(4000, o.nDurationMs);
     }},
    {"ModeByName", "--mode Force-Sync", [](const ExportOptions& o) {
       EXPECT_EQ(BuildMode::ForceSync, o.nBuildMode);
     }},
    {"Switches", "--legacy-format --no-avi --no-verify --display lines --output out/x",
     [](const ExportOptions& o) {
       EXPECT_TRUE(o.bLegacyFormat);
       EXPECT_FALSE(o.bAvi);
       EXPECT_FALSE(o.bVerify);
       EXPECT_EQ(ProgressStyle::Lines, o.eProgress);
       EXPECT_EQ("out/x", o.strOutputDir);
       // With neither -y nor -n the policy is Refuse, a value distinct from the No that
       // --no-overwrite sets.
       EXPECT_EQ(OverwritePolicy::Refuse, o.eOverwrite);
       EXPECT_EQ(Verbosity::Normal, o.eVerbosity);
     }},
    {"ProgressForPrograms", "--progress - -q -y", [](const ExportOptions& o) {
       // A lone "-" is taken as the value of --progress, and the -q after it is still read as an
       // option.
       EXPECT_EQ("-", o.strProgressFile);
       EXPECT_EQ(Verbosity::Quiet, o.eVerbosity);
       EXPECT_EQ(OverwritePolicy::Yes, o.eOverwrite);
     }},
    {"LongForms", "--progress out.txt --verbose --no-overwrite", [](const ExportOptions& o) {
       EXPECT_EQ("out.txt", o.strProgressFile);
       EXPECT_EQ(Verbosity::Verbose, o.eVerbosity);
       EXPECT_EQ(OverwritePolicy::No, o.eOverwrite);
     }},
    {"Diagnostics", "--stats --trace out/trace.txt", [](const ExportOptions& o) {
       EXPECT_TRUE(o.bStats);
       EXPECT_EQ("out/trace.txt", o.strTracePath);
     }},
};

// The row's name ends the test's name, as in Lines/GoodCommandLineTest.SetsWhatItSays/AudioOnly.
// gtest needs these names to be unique within the table and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Lines, GoodCommandLineTest, testing::ValuesIn(kGoodLines),
                         [](const testing::TestParamInfo<GoodLine>& info) {
                           return std::string(info.param.pszName);
                         });

struct BadLine {
  const char* pszName;
  const char* pszLine;
  const char* pszReason;  // a part of the message
};

class BadCommandLineTest : public testing::TestWithParam<BadLine> {};

// A refusal has three parts: no run, the usage exit code, and a message holding the row's
// fragment. Only a fragment is compared, so the rest of the wording may change freely.
TEST_P(BadCommandLineTest, IsRefusedWithItsReason) {
  ExportOptions options;
  // A value that differs from the default of 10000, so that a parser resetting the options before
  // refusing the line would be noticed too.
  options.nDurationMs = 1234;
  const ParseOutcome outcome = Parse(GetParam().pszLine, &options);
  EXPECT_FALSE(outcome.bRun);
  EXPECT_EQ(kExitUsage, outcome.nExitCode);
  EXPECT_NE(std::string::npos, outcome.strMessage.find(GetParam().pszReason))
      << outcome.strMessage;
  EXPECT_EQ(1234, options.nDurationMs) << "a refused line changes nothing";
}

// Rows cover malformed text, values out of range, and options that are valid alone but not
// together, such as two passes with playback. The nan rows matter because every ordered comparison
// with NaN is false, so a check such as "less than zero" would let it through.
const BadLine kBadLines[] = {
    {"UnknownOption", "--speed 2", "--speed"},
    {"OddWidth", "--video 1281x720@30", "both even"},
    {"TooSmallToCheck", "--video 16x16@30", "width 24"},
    {"TooLarge", "--video 16384x720@30", "8192"},
    {"ZeroRate", "--video 1280x720@0", "frame rate"},
    {"NegativeRate", "--video 1280x720@-25", "frame rate"},
    {"NoRate", "--video 1280x720", "WIDTHxHEIGHT@RATE"},
    {"TextRate", "--video 1280x720@fast", "WIDTHxHEIGHT@RATE"},
    {"HalfAspect", "--video 1280x720@25/16", "WIDTHxHEIGHT@RATE"},
    {"ZeroAspect", "--video 1280x720@25/0:9", "picture aspect"},
    {"NoChannels", "--audio 48000:0", "1..8 channels"},
    {"RateTooLow", "--audio 100:2", "Hz"},
    {"AudioNotAPair", "--audio 48000", "RATE:CHANNELS"},
    {"ZeroDuration", "--duration 0", "--duration"},
    {"ThreePasses", "--passes 3", "--passes"},
    {"TwoPassPlayback", "--passes 2 --mode playback", "two passes"},
    {"TrackMode", "--mode track", "--mode"},
    {"NegativeLimit", "--time-limit -1", "--time-limit"},
    {"EmptyOutput", "--output=", "--output"},
    {"UnknownDisplay", "--display fancy", "--display"},
    {"NanLimit", "--time-limit nan", "--time-limit"},
    {"NanDuration", "--duration nan", "--duration"},
    // Only an export keeps a limit; the other modes would announce one the files do not show.
    {"LimitInPlayback", "--mode playback --time-limit 2", "only an export keeps a time limit"},
    {"LimitInPreview", "--mode preview --time-limit 2", "not --mode preview"},
    {"BothOverwrites", "-y -n", "excludes"},
    {"QuietAndVerbose", "-q -v", "excludes"},
};

INSTANTIATE_TEST_SUITE_P(Lines, BadCommandLineTest, testing::ValuesIn(kBadLines),
                         [](const testing::TestParamInfo<BadLine>& info) {
                           return std::string(info.param.pszName);
                         });

// Here bRun is false without an error, so a caller has to take the result from nExitCode. The
// default texts repeat values tested above ("default 10)" is the 10000 ms), so a changed default
// has to be changed in both places.
TEST(ExportOptionsTest, HelpLeavesWithSuccessAndListsTheExitCodesAndDefaults) {
  ExportOptions options;
  const ParseOutcome outcome = Parse("--help", &options);
  EXPECT_FALSE(outcome.bRun);
  EXPECT_EQ(kExitVerified, outcome.nExitCode);
  for (const char* pszText : {"--video", "Exit codes", "default 10)", "1280x720@29.97",
                              "48000:2", "default ./export", "default 600", "-y,--overwrite",
                              "--progress FILE|-", "130"}) {
    EXPECT_NE(std::string::npos, outcome.strMessage.find(pszText)) << pszText;
  }
}

TEST(ExportOptionsTest, VersionLeavesWithSuccess) {
  ExportOptions options;
  const ParseOutcome outcome = Parse("--version", &options);
  EXPECT_FALSE(outcome.bRun);
  EXPECT_EQ(kExitVerified, outcome.nExitCode);
  // The whole message is compared, so even an added line end would fail this.
  EXPECT_EQ(std::string("vt_export ") + kExportToolVersion, outcome.strMessage);
}

// One spelling of each mode, in options and output alike.
TEST(ExportOptionsTest, EachModeIsSpelledAsItsOption) {
  // The modes are listed by hand: a new one is tested only once it is added here.
  for (int nMode : {BuildMode::Export, BuildMode::Playback, BuildMode::Preview,
                    BuildMode::ForceSync}) {
    // Fresh options for each mode keep the result of the previous round from passing for this
    // one's.
    ExportOptions options;
    const std::string strName = BuildModeName(nMode);
    ASSERT_TRUE(Parse("--mode " + strName, &options).bRun) << strName;
    EXPECT_EQ(nMode, options.nBuildMode) << strName;
  }
}

}  // namespace
