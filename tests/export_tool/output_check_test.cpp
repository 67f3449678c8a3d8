// The check of exported files, on synthetic ones: Y4M files made of the reference host's own
// frames (in YV12, as the export pin writes them) and WAV files of its position code, whole or
// with frames and samples lost, repeated or at the wrong time.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tools/export_tool/export_plan.h"
#include "tools/export_tool/output_check.h"
#include "tools/reference_host/audio_pattern.h"
#include "tools/reference_host/host_object.h"
#include "tools/reference_host/reference_frame.h"
#include "tools/sinks/wav_file_sink.h"

namespace {

// Builds Y4M and WAV files in memory, whole or with chosen faults, and checks the verdicts of
// CheckY4mFile and CheckWavFile. Frames and samples carry their own time or position, so a fault
// is made by choosing which times or sample runs go into a file. What a file should hold comes
// from ExpectVideo and ExpectAudio, and the verdict's counts of lost, repeated and misplaced items
// are compared with the tables. The last test covers the arithmetic behind those expectations.
constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr int kFrames = 12;

VideoExpectation TwelveFramesAt2997() {
  ExportOptions options;
  options.nDurationMs = 400;  // 12 frames of 33.3667 ms start before its end
  const VideoExpectation expected = ExpectVideo(options, {kWidth, kHeight, 29.97, 0, 0});
  // Frame 11 starts at 367.0 ms and frame 12 would start at 400.4 ms. The tables below are written
  // for exactly this count.
  EXPECT_EQ(kFrames, expected.llFrames);
  return expected;
}

// A Y4M file whose frames carry the given times, as the Y4M writer lays it out.
std::vector<BYTE> Y4mOfTimes(const std::vector<REFERENCE_TIME>& times,
                             const std::string& strHeader =
                                 "YUV4MPEG2 W48 H32 F30000:1001 Ip A1:1 C420jpeg\n") {
  std::vector<BYTE> file(strHeader.begin(), strHeader.end());
  // Declared outside the loop so that it outlives the frames created with it.
  CHostReferenceTally tally;
  // For 48 x 32 this is 1536 bytes of luma and 384 for each chroma plane, 2304 bytes a frame.
  const size_t cbLuma = kWidth * kHeight, cbChroma = cbLuma / 4;
  std::vector<BYTE> yv12(cbLuma + 2 * cbChroma);
  for (REFERENCE_TIME rtTime : times) {
    CHostRef<ISourceFrame> frame;
    EXPECT_EQ(S_OK, CReferenceFrame::Create(&tally, rtTime, HostPixelFormat::YV12, kWidth,
                                            kHeight, &frame));
    if (!frame) return file;
    EXPECT_EQ(S_OK, frame->CopyTo(yv12.data(), kWidth, 1));
    static const char kMarker[] = "FRAME\n";
    // Six bytes, leaving out the terminating zero of the string.
    file.insert(file.end(), kMarker, kMarker + 6);
    // YV12 holds Y, Cr, Cb; Y4M Y, Cb, Cr.
    file.insert(file.end(), yv12.begin(), yv12.begin() + cbLuma);
    // Cr lies at bytes 1536 to 1919 and Cb from 1920 on, so the last plane is appended first.
    file.insert(file.end(), yv12.begin() + cbLuma + cbChroma, yv12.end());
    file.insert(file.end(), yv12.begin() + cbLuma, yv12.begin() + cbLuma + cbChroma);
  }
  return file;
}

// Turns frame numbers into times through the expectation, so its bMillisecondFetch setting affects
// the times that are written.
std::vector<REFERENCE_TIME> TimesOfFrames(const VideoExpectation& expected,
                                          const std::vector<int>& frames) {
  std::vector<REFERENCE_TIME> times;
  for (int nFrame : frames) times.push_back(expected.FrameTime(nFrame));
  return times;
}

struct VideoCase {
  const char* pszName;
  std::vector<int> frames;  // the frames written, in file order; -1: a time of no frame
  bool bVerified;
  LONGLONG llLost, llRepeated, llMisplaced;
};

class Y4mCheckTest : public testing::TestWithParam<VideoCase> {};

TEST_P(Y4mCheckTest, CountsWhatIsWrong) {
  const VideoExpectation expected = TwelveFramesAt2997();
  std::vector<REFERENCE_TIME> times;
  // Times count units of 100 ns, so the 10000 added for -1 are far less than a frame length of
  // 333667 and cannot reach the time of frame 6.
  for (int nFrame : GetParam().frames) {
    // A millisecond after its frame's time: a frame fetched at the wrong time.
    times.push_back(nFrame >= 0 ? expected.FrameTime(nFrame) : expected.FrameTime(5) + 10000);
  }
  const OutputVerdict verdict = CheckY4mFile(Y4mOfTimes(times), expected);
  EXPECT_EQ(GetParam().bVerified, verdict.bVerified) << verdict.strSummary;
  EXPECT_EQ(GetParam().llLost, verdict.llLost) << verdict.strSummary;
  EXPECT_EQ(GetParam().llRepeated, verdict.llRepeated) << verdict.strSummary;
  EXPECT_EQ(GetParam().llMisplaced, verdict.llMisplaced) << verdict.strSummary;
  // Problems must be listed exactly when the file is not verified.
  EXPECT_EQ(GetParam().bVerified, verdict.problems.empty());
}

// Frames are judged by the time they carry and not by their place in the file: after a lost frame
// the later ones still count as right. In Swapped, frame 4 arrives while 3 is due, so 3 counts as
// lost, and its late arrival then counts as misplaced. In WrongTime the odd frame takes the place
// of frame 5, which is not counted as lost as well.
const VideoCase kVideoCases[] = {
    {"Whole", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true, 0, 0, 0},
    {"OneLost", {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11}, false, 1, 0, 0},
    {"TwoLostAtTheEnd", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 2, 0, 0},
    {"Repeated", {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false, 0, 1, 0},
    {"WrongTime", {0, 1, 2, 3, 4, -1, 6, 7, 8, 9, 10, 11}, false, 0, 0, 1},
    {"Swapped", {0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11}, false, 1, 0, 1},
    {"PastTheEnd", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false, 0, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Files, Y4mCheckTest, testing::ValuesIn(kVideoCases),
                         [](const testing::TestParamInfo<VideoCase>& info) {
                           return std::string(info.param.pszName);
                         });

TEST(Y4mCheckTest, AFileWithoutFramesSaysSo) {
  const OutputVerdict verdict = CheckY4mFile(Y4mOfTimes({}), TwelveFramesAt2997());
  EXPECT_FALSE(verdict.bVerified);
  // With no frame to read, all twelve expected ones count as lost.
  EXPECT_EQ(kFrames, verdict.llLost);
  EXPECT_NE(std::string::npos, verdict.strSummary.find("no frames")) << verdict.strSummary;
}

// A frame drawn at its position's truncated millisecond is another instant than the frame of
// that position (33 ms is not 33.3667 ms): the check refuses it, whichever pin fetched it.
TEST(Y4mCheckTest, FramesAtTruncatedMillisecondsAreMisplaced) {
  const VideoExpectation expected = TwelveFramesAt2997();
  std::vector<int> all;
  for (int i = 0; i < kFrames; ++i) all.push_back(i);
  std::vector<REFERENCE_TIME> truncated = TimesOfFrames(expected, all);
  for (REFERENCE_TIME& rt : truncated) rt = rt / 10000 * 10000;
  EXPECT_TRUE(CheckY4mFile(Y4mOfTimes(TimesOfFrames(expected, all)), expected).bVerified);
  const OutputVerdict verdict = CheckY4mFile(Y4mOfTimes(truncated), expected);
  EXPECT_FALSE(verdict.bVerified);
  EXPECT_GT(verdict.llMisplaced, 0);
}

TEST(Y4mCheckTest, RefusesAHeaderOfAnotherStream) {
  const VideoExpectation expected = TwelveFramesAt2997();
  const std::vector<REFERENCE_TIME> times = TimesOfFrames(expected, {0, 1, 2});
  // Each header has one thing wrong: the rate is 30 instead of 30000/1001, the width is 64, the
  // chroma format differs, or it is no Y4M header at all.
  for (const char* pszHeader : {"YUV4MPEG2 W48 H32 F30:1 Ip A1:1 C420jpeg\n",
                                "YUV4MPEG2 W64 H32 F30000:1001 Ip A1:1 C420jpeg\n",
                                "YUV4MPEG2 W48 H32 F30000:1001 Ip A1:1 C444\n", "RIFF\n"}) {
    const OutputVerdict verdict = CheckY4mFile(Y4mOfTimes(times, pszHeader), expected);
    EXPECT_FALSE(verdict.bVerified) << pszHeader;
    // Three of the twelve frames are present, so reading on would have reported nine as lost.
    EXPECT_EQ(0, verdict.llLost) << "a refused file is not read on";
  }
}

TEST(Y4mCheckTest, ATruncatedLastFrameIsAProblem) {
  const VideoExpectation expected = TwelveFramesAt2997();
  std::vector<int> all;
  for (int i = 0; i < kFrames; ++i) all.push_back(i);
  std::vector<BYTE> file = Y4mOfTimes(TimesOfFrames(expected, all));
  // Leaves the last frame with 2294 of its 2304 bytes. Frame 11 then counts as lost, and the
  // incomplete rest as misplaced.
  file.resize(file.size() - 10);
  const OutputVerdict verdict = CheckY4mFile(file, expected);
  EXPECT_FALSE(verdict.bVerified);
  EXPECT_EQ(1, verdict.llLost);
  EXPECT_EQ(1, verdict.llMisplaced);
}

// ---- WAV

constexpr int kRate = 8000;
constexpr int kChannels = 2;

// Describes 16-bit stereo: 4 bytes a sample frame and 32000 bytes a second. The derived fields
// have to agree with the rate and channels, as buffer sizes are computed from nBlockAlign.
WAVEFORMATEX Pcm() {
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = kChannels;
  wfx.nSamplesPerSec = kRate;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = kChannels * 2;
  wfx.nAvgBytesPerSec = kRate * wfx.nBlockAlign;
  return wfx;
}

// Position-coded runs [first, first + count) one after another, in a WAV file.
std::vector<BYTE> WavOfRuns(const std::vector<std::pair<LONGLONG, LONGLONG>>& runs,
                            const WAVEFORMATEX& wfx = Pcm()) {
  std::vector<BYTE> data;
  for (const auto& run : runs) {
    std::vector<BYTE> bytes(static_cast<size_t>(run.second) * wfx.nBlockAlign);
    RenderTonedCode(wfx, run.first, bytes.data(), static_cast<size_t>(run.second));
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  BYTE header[CWavFileSink::kExtensibleHeaderBytes];
  const ULONG cbHeader = CWavFileSink::BuildHeader(wfx, data.size(), header);
  std::vector<BYTE> file(header, header + cbHeader);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// 2000 ms at 8000 Hz are 16000 sample frames, the length of the Whole case.
AudioExpectation TwoSecondsOfAudio() {
  ExportOptions options;
  options.nDurationMs = 2000;
  return ExpectAudio(options, {kRate, kChannels});
}

struct AudioCase {
  const char* pszName;
  // Each pair is a first position and a count. {0, 4096} followed by {5696, 10304} skips 5696 -
  // 4096 = 1600 positions, which are lost; {0, 8192} followed by {6592, 9408} goes back by 8192 -
  // 6592 = 1600, which are repeated. Both end at 16000.
  std::vector<std::pair<LONGLONG, LONGLONG>> runs;
  bool bVerified;
  LONGLONG llLost, llRepeated;
};

class WavCheckTest : public testing::TestWithParam<AudioCase> {};

TEST_P(WavCheckTest, CountsWhatIsWrong) {
  const OutputVerdict verdict = CheckWavFile(WavOfRuns(GetParam().runs), TwoSecondsOfAudio());
  EXPECT_EQ(GetParam().bVerified, verdict.bVerified) << verdict.strSummary;
  EXPECT_EQ(GetParam().llLost, verdict.llLost) << verdict.strSummary;
  EXPECT_EQ(GetParam().llRepeated, verdict.llRepeated) << verdict.strSummary;
}

// A chunk of the audio pin is 200 ms: 1600 frames at 8 kHz. Runs break at whole windows of the
// check (4096 frames) and inside them.
const AudioCase kAudioCases[] = {
    {"Whole", {{0, 16000}}, true, 0, 0},
    {"ChunkLostAtAWindow", {{0, 4096}, {5696, 10304}}, false, 1600, 0},
    {"ChunkRepeatedAtAWindow", {{0, 8192}, {6592, 9408}}, false, 0, 1600},
    {"ChunkLostInsideAWindow", {{0, 3200}, {4800, 11200}}, false, 1600, 0},
    {"EndMissing", {{0, 14400}}, false, 1600, 0},
    {"StartMissing", {{1600, 14400}}, false, 1600, 0},
};

INSTANTIATE_TEST_SUITE_P(Files, WavCheckTest, testing::ValuesIn(kAudioCases),
                         [](const testing::TestParamInfo<AudioCase>& info) {
                           return std::string(info.param.pszName);
                         });

TEST(WavCheckTest, RefusesAnotherFormatAndABrokenFile) {
  // The length stays right and the channel count differs. The block size and byte rate change
  // along with it, so the file is consistent in itself and is refused for its format.
  WAVEFORMATEX mono = Pcm();
  mono.nChannels = 1;
  mono.nBlockAlign = 2;
  mono.nAvgBytesPerSec = kRate * 2;
  EXPECT_FALSE(CheckWavFile(WavOfRuns({{0, 16000}}, mono), TwoSecondsOfAudio()).bVerified);

  std::vector<BYTE> file = WavOfRuns({{0, 16000}});
  file.resize(file.size() - 100);  // the data chunk now says more than the file holds
  const OutputVerdict verdict = CheckWavFile(file, TwoSecondsOfAudio());
  EXPECT_FALSE(verdict.bVerified);
  EXPECT_NE(std::string::npos, verdict.strSummary.find("data chunk")) << verdict.strSummary;

  // Zero bytes hold no RIFF tag, so there is no header to read.
  EXPECT_FALSE(CheckWavFile(std::vector<BYTE>(44, 0), TwoSecondsOfAudio()).bVerified);
}

TEST(ExportPlanTest, FrameArithmeticIsTheFiltersAndTheLimitCountsRoundedMilliseconds) {
  EXPECT_EQ(333667, FrameLength(29.97));
  // Lengths are in units of 100 ns and cut off, not rounded: 10000000 / 23.976 is 417083.75 and
  // gives 417083.
  EXPECT_EQ(417083, FrameLength(23.976));
  EXPECT_EQ(166833, FrameLength(59.94));
  EXPECT_EQ(33, FrameMilliseconds(29.97));
  ExportOptions options;  // 10 s
  // 10 s hold 299.7 frame lengths, and the frame that has started before the end counts, which
  // makes 300. At 23.976 the same step takes 239.76 to 240.
  EXPECT_EQ(300, ExpectVideo(options, {1280, 720, 29.97, 0, 0}).llFrames);
  EXPECT_EQ(240, ExpectVideo(options, {1280, 720, 23.976, 0, 0}).llFrames);
  // 1 s at 30 fps: 31 frames go out before the rounded count (33 ms each) reaches 1000.
  options.nTimeLimitMs = 1000;
  // 30 frames count as 30 * 33 = 990 ms, still below the limit, so one more goes out and brings
  // the count to 1023.
  EXPECT_EQ(31, ExpectVideo(options, {1280, 720, 30, 0, 0}).llFrames);
  // Audio ends after the 200 ms chunk that reaches the limit.
  options.nTimeLimitMs = 1100;
  // Five chunks make 1000 ms and the sixth reaches the limit, so 1200 ms or 57600 sample frames go
  // out.
  EXPECT_EQ(48000 * 12 / 10, ExpectAudio(options, {48000, 2}).llFrames);
  // Preview pins get no limit.
  options.nBuildMode = BuildMode::Preview;
  // The limit of 1100 ms is still set but has no effect here: the full 10 s give 480000 sample
  // frames.
  EXPECT_EQ(480000, ExpectAudio(options, {48000, 2}).llFrames);
}

}  // namespace

// ---- AVI: files laid out as the platform's multiplexer writes them, from the host's frames in
// RGB32 (bottom-up, as a DIB), and the ways a multiplexer that cannot write past its limit
// breaks them.

void PutLe32(std::vector<BYTE>* pFile, size_t at, ULONG ul) {
  for (int i = 0; i < 4; ++i) (*pFile)[at + i] = static_cast<BYTE>(ul >> (8 * i));
}

void AppendFourCc(std::vector<BYTE>* pFile, const char* psz) {
  pFile->insert(pFile->end(), psz, psz + 4);
}

void AppendLe32(std::vector<BYTE>* pFile, ULONG ul) {
  for (int i = 0; i < 4; ++i) pFile->push_back(static_cast<BYTE>(ul >> (8 * i)));
}

// A chunk header whose size is patched by CloseChunk; returns where the size goes.
size_t OpenChunk(std::vector<BYTE>* pFile, const char* pszCode, const char* pszForm = nullptr) {
  AppendFourCc(pFile, pszCode);
  const size_t at = pFile->size();
  AppendLe32(pFile, 0);
  if (pszForm != nullptr) AppendFourCc(pFile, pszForm);
  return at;
}

void CloseChunk(std::vector<BYTE>* pFile, size_t atSize) {
  PutLe32(pFile, atSize, static_cast<ULONG>(pFile->size() - atSize - 4));
  if (pFile->size() & 1) pFile->push_back(0);
}

struct AviLayout {
  std::vector<REFERENCE_TIME> times;
  ULONG ulLength;          // the stream header's frame count
  ULONG cIndexed;          // idx1 entries
  bool bStrayAfterRiff;    // a frame chunk and the index outside the RIFF chunk
};

std::vector<BYTE> AviOfTimes(const AviLayout& layout) {
  const int cbFrame = kWidth * kHeight * 4;
  std::vector<BYTE> file;
  const size_t atRiff = OpenChunk(&file, "RIFF", "AVI ");
  const size_t atHdrl = OpenChunk(&file, "LIST", "hdrl");
  const size_t atAvih = OpenChunk(&file, "avih");
  file.resize(file.size() + 56, 0);
  CloseChunk(&file, atAvih);
  const size_t atStrl = OpenChunk(&file, "LIST", "strl");
  const size_t atStrh = OpenChunk(&file, "strh");
  const size_t atStrhBody = file.size();
  file.resize(file.size() + 56, 0);
  std::memcpy(&file[atStrhBody], "vids", 4);
  PutLe32(&file, atStrhBody + 20, 1001);   // scale
  PutLe32(&file, atStrhBody + 24, 30000);  // rate
  PutLe32(&file, atStrhBody + 32, layout.ulLength);
  CloseChunk(&file, atStrh);
  const size_t atStrf = OpenChunk(&file, "strf");
  const size_t atBih = file.size();
  file.resize(file.size() + 40, 0);
  PutLe32(&file, atBih, 40);
  PutLe32(&file, atBih + 4, kWidth);
  PutLe32(&file, atBih + 8, kHeight);  // bottom-up
  file[atBih + 12] = 1;
  file[atBih + 14] = 32;
  PutLe32(&file, atBih + 20, cbFrame);
  CloseChunk(&file, atStrf);
  CloseChunk(&file, atStrl);
  CloseChunk(&file, atHdrl);

  CHostReferenceTally tally;
  std::vector<BYTE> pixels(static_cast<size_t>(cbFrame));
  const size_t atMovi = OpenChunk(&file, "LIST", "movi");
  size_t cInRiff = layout.times.size() - (layout.bStrayAfterRiff ? 1 : 0);
  for (size_t i = 0; i < layout.times.size(); ++i) {
    if (i == cInRiff) {
      CloseChunk(&file, atMovi);
      CloseChunk(&file, atRiff);
    }
    CHostRef<ISourceFrame> frame;
    EXPECT_EQ(S_OK, CReferenceFrame::Create(&tally, layout.times[i], HostPixelFormat::RGB32,
                                            kWidth, kHeight, &frame));
    if (!frame) return file;
    EXPECT_EQ(S_OK, frame->CopyTo(pixels.data(), kWidth * 4, 0));
    const size_t atFrame = OpenChunk(&file, "00db");
    file.insert(file.end(), pixels.begin(), pixels.end());
    CloseChunk(&file, atFrame);
  }
  if (!layout.bStrayAfterRiff) CloseChunk(&file, atMovi);
  const size_t atIdx1 = OpenChunk(&file, "idx1");
  for (ULONG i = 0; i < layout.cIndexed; ++i) {
    AppendFourCc(&file, "00db");
    file.resize(file.size() + 12, 0);
  }
  CloseChunk(&file, atIdx1);
  if (!layout.bStrayAfterRiff) CloseChunk(&file, atRiff);
  return file;
}

OutputVerdict CheckAvi(const std::vector<BYTE>& file, const VideoExpectation& expected) {
  std::istringstream in(std::string(file.begin(), file.end()));
  return CheckAviFile(in, file.size(), expected);
}

struct AviCase {
  const char* pszName;
  std::vector<int> frames;
  int nLength;   // the stream header's count; -1: the frames'
  int cIndexed;  // -1: the frames'
  bool bStray;
  bool bVerified;
  const char* pszSays;  // in the summary or the problems
};

class AviCheckTest : public testing::TestWithParam<AviCase> {};

TEST_P(AviCheckTest, ReadsTheStructureAndEveryFrame) {
  const AviCase& c = GetParam();
  const VideoExpectation expected = TwelveFramesAt2997();
  AviLayout layout;
  layout.times = TimesOfFrames(expected, c.frames);
  layout.ulLength = static_cast<ULONG>(c.nLength >= 0 ? c.nLength : c.frames.size());
  layout.cIndexed = static_cast<ULONG>(c.cIndexed >= 0 ? c.cIndexed : c.frames.size());
  layout.bStrayAfterRiff = c.bStray;
  const OutputVerdict verdict = CheckAvi(AviOfTimes(layout), expected);
  EXPECT_EQ(c.bVerified, verdict.bVerified) << verdict.strSummary;
  std::string strAll = verdict.strSummary;
  for (const std::string& str : verdict.problems) strAll += "\n" + str;
  EXPECT_NE(std::string::npos, strAll.find(c.pszSays)) << strAll;
}

const AviCase kAviCases[] = {
    {"Whole", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, -1, -1, false, true,
     "12 of 12 frames, 48x32 at 30000:1001 in 1 RIFF chunk, every frame at its time"},
    {"OneLost", {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11}, -1, -1, false, false, "1 lost before it"},
    // What a multiplexer without an extended index leaves past its limit: the last frame and
    // the index after the RIFF chunk, where a reader of AVI never looks.
    {"StrayChunkAfterTheRiff", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, -1, -1, true, false,
     "outside any RIFF chunk"},
    {"IndexShort", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, -1, 7, false, false,
     "the index lists 7 frames"},
    {"HeaderCountWrong", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 691, -1, false, false,
     "the stream header says 691 frames"},
};

INSTANTIATE_TEST_SUITE_P(Files, AviCheckTest, testing::ValuesIn(kAviCases),
                         [](const testing::TestParamInfo<AviCase>& info) {
                           return std::string(info.param.pszName);
                         });

TEST(AviCheckTest, ARiffChunkPastTheEndOfTheFileIsRefused) {
  const VideoExpectation expected = TwelveFramesAt2997();
  AviLayout layout{TimesOfFrames(expected, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), 12, 12,
                   false};
  std::vector<BYTE> file = AviOfTimes(layout);
  file.resize(file.size() - 1000);  // cut short, as a full disk or a crash leaves it
  const OutputVerdict verdict = CheckAvi(file, expected);
  EXPECT_FALSE(verdict.bVerified);
  EXPECT_NE(std::string::npos, verdict.strSummary.find("past the end of the file"))
      << verdict.strSummary;
  const std::string strNotAvi = "RIFF....WAVE";
  EXPECT_FALSE(CheckAvi(std::vector<BYTE>(strNotAvi.begin(), strNotAvi.end()), expected).bVerified);
}

namespace {

WAVEFORMATEX SixChannels() {
  WAVEFORMATEX wfx = Pcm();
  wfx.nChannels = 6;
  wfx.nBlockAlign = 12;
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * 12;
  return wfx;
}

// More than two channels must come in WAVE_FORMAT_EXTENSIBLE with a mask: a plain PCM header
// leaves a player guessing which speaker a channel is for.
TEST(WavCheckTest, MoreThanTwoChannelsNeedTheExtensibleForm) {
  const WAVEFORMATEX wfx = SixChannels();
  ExportOptions options;
  options.nDurationMs = 1000;
  const AudioExpectation expected = ExpectAudio(options, {kRate, 6});
  std::vector<BYTE> file = WavOfRuns({{0, expected.llFrames}}, wfx);
  const OutputVerdict extensible = CheckWavFile(file, expected);
  EXPECT_TRUE(extensible.bVerified) << extensible.strSummary;

  // The same samples behind a plain 44-byte header.
  std::vector<BYTE> plain(file.begin(), file.begin() + 36);
  plain[4 + 0] = 0;  // the RIFF size is patched below
  plain[16] = 16;    // fmt chunk of 16 bytes
  plain[20] = 1;     // WAVE_FORMAT_PCM
  plain[21] = 0;
  const std::string strData = "data";
  plain.insert(plain.end(), strData.begin(), strData.end());
  plain.insert(plain.end(), file.begin() + 64, file.end());
  const ULONG cbRiff = static_cast<ULONG>(plain.size() - 8);
  for (int i = 0; i < 4; ++i) plain[4 + i] = static_cast<BYTE>(cbRiff >> (8 * i));
  const OutputVerdict verdict = CheckWavFile(plain, expected);
  EXPECT_FALSE(verdict.bVerified);
  EXPECT_NE(std::string::npos, verdict.strSummary.find("WAVE_FORMAT_EXTENSIBLE"))
      << verdict.strSummary;
}

}  // namespace
