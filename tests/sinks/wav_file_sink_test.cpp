// The WAV sink: the header and the data read back, the formats it refuses, and the staged file:
// the final name appears only after a complete stream.
#include "tools/sinks/wav_file_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/sinks/sink_test_rig.h"
#include "tests/support/fake_timeline.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/param_name.h"

namespace {

using vt_test::MakePcmFormat;

// The block is copied whole into a local buffer, and cbFormat alone decides how much of it becomes
// the type's format. That lets a case offer a block cut short, such as 14 bytes. A cbFormat above
// sizeof(WAVEFORMATEX) would reach past the local buffer.
CMediaType AudioType(const WAVEFORMATEX& wfx, ULONG cbFormat = sizeof(WAVEFORMATEX)) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  BYTE block[sizeof(WAVEFORMATEX)] = {};
  std::memcpy(block, &wfx, sizeof(wfx));
  mt.SetFormat(block, cbFormat);
  return mt;
}

// Starts at the highest byte and shifts down to the lowest: 80 BB gives (0xBB << 8) | 0x80 =
// 48000. cb may be at most 4, the width of a ULONG. An offset past the end throws from at() and
// fails the test.
ULONG ReadLe(const std::vector<BYTE>& bytes, size_t at, int cb) {
  ULONG ul = 0;
  for (int i = cb - 1; i >= 0; --i) ul = (ul << 8) | bytes.at(at + i);
  return ul;
}

// The step of 7 shares no factor with 256, so the values repeat only after 256 bytes and a dropped
// or shifted byte shows in the comparison.
std::vector<BYTE> Ramp(size_t cb, BYTE bFirst) {
  std::vector<BYTE> bytes(cb);
  for (size_t i = 0; i < cb; ++i) bytes[i] = static_cast<BYTE>(bFirst + i * 7);
  return bytes;
}

class WavFileSinkTest : public FileSinkTest {
 protected:
  // Reads m_strPath when it makes the sink, so a test that wants another path must set it before
  // this call. The feeder's buffers hold 4096 bytes, which bounds what Send can carry.
  testing::AssertionResult Connect(const WAVEFORMATEX& wfx, FileOpener opener = OpenPlatformFile) {
    HRESULT hr = CWavFileSink::Create(m_strPath.c_str(), &m_pSink, std::move(opener));
    if (FAILED(hr)) return Succeeded(hr, "CWavFileSink::Create");
    return m_Rig.Connect(AudioType(wfx), 4096, m_pSink, m_pSink->InputPin());
  }

  HRESULT Send(const std::vector<BYTE>& bytes) {
    FedSample sample;
    sample.bytes = bytes;
    sample.rtStart = m_rtNext;
    // Moves m_rtNext on as well as setting the stop time, so samples follow one another without a
    // gap: 0 to 10000, then 10000 to 20000. The length is 1 ms whatever the byte count.
    sample.rtStop = m_rtNext += 10000;
    return m_Rig.Feeder()->Send(sample);
  }

  CComRef<CWavFileSink> m_pSink;
  // Not reset between runs: in a test that runs twice, the second run's first sample starts at
  // 10000.
  REFERENCE_TIME m_rtNext = 0;
};

struct WavCase {
  const char* pszName;
  WAVEFORMATEX wfx;
  std::vector<size_t> cbSamples;
};

class WavFileSinkBytesTest : public WavFileSinkTest,
                             public testing::WithParamInterface<WavCase> {};

TEST_P(WavFileSinkBytesTest, WritesTheHeaderThenTheSamplesAndPatchesTheSizes) {
  const WavCase& c = GetParam();
  ASSERT_TRUE(Connect(c.wfx));
  ASSERT_EQ(S_OK, m_Rig.Run());
  std::vector<BYTE> data;
  for (size_t i = 0; i < c.cbSamples.size(); ++i) {
    // A first byte of its own for each sample (0, 31, 62) makes samples written in the wrong order
    // differ from the expected data.
    const std::vector<BYTE> bytes = Ramp(c.cbSamples[i], static_cast<BYTE>(i * 31));
    ASSERT_EQ(S_OK, Send(bytes));
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  // S_FALSE stands for a stream that has not ended yet. The case without samples gets here too,
  // straight after Run.
  ASSERT_EQ(S_FALSE, m_pSink->Outcome());
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  // Checked before Stop, because the end of the stream is what must finish the file.
  EXPECT_EQ(S_OK, m_pSink->Outcome());
  EXPECT_EQ(1, m_pSink->CompletesSent());
  ASSERT_EQ(S_OK, m_Rig.Stop());

  const std::vector<BYTE> file = ReadFileBytes(m_strPath);
  // RIFF chunks take up an even number of bytes. Samples of 101 and 50 bytes make 151 of data, so
  // one pad byte follows and the file is 44 + 151 + 1 = 196 bytes long.
  const size_t cbPad = data.size() % 2;
  ASSERT_EQ(44 + data.size() + cbPad, file.size());
  EXPECT_EQ("RIFF", std::string(file.begin(), file.begin() + 4));
  // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44, and counts the pad byte:
  // 188 for 151 bytes of data.
  EXPECT_EQ(36 + data.size() + cbPad, ReadLe(file, 4, 4));
  EXPECT_EQ("WAVEfmt ", std::string(file.begin() + 8, file.begin() + 16));
  EXPECT_EQ(16u, ReadLe(file, 16, 4));
  EXPECT_EQ(WAVE_FORMAT_PCM, ReadLe(file, 20, 2));
  EXPECT_EQ(c.wfx.nChannels, ReadLe(file, 22, 2));
  EXPECT_EQ(c.wfx.nSamplesPerSec, ReadLe(file, 24, 4));
  EXPECT_EQ(c.wfx.nAvgBytesPerSec, ReadLe(file, 28, 4));
  EXPECT_EQ(c.wfx.nBlockAlign, ReadLe(file, 32, 2));
  EXPECT_EQ(c.wfx.wBitsPerSample, ReadLe(file, 34, 2));
  EXPECT_EQ("data", std::string(file.begin() + 36, file.begin() + 40));
  // Unlike the RIFF size, the data size leaves the pad byte out, so a reader does not take it for
  // sound.
  EXPECT_EQ(data.size(), ReadLe(file, 40, 4));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 44));
  if (cbPad != 0) {
    EXPECT_EQ(0, file.back());
  }
  EXPECT_FALSE(FileExists(TemporaryNameOf(m_strPath)));
  EXPECT_THAT(m_pSink->Violations(), testing::IsEmpty());
}

const WavCase kWavCases[] = {
    {"Stereo16Bit48k", MakePcmFormat(48000, 2, 16), {4000, 4000, 1200}},
    {"Mono8BitOddLengthIsPadded", MakePcmFormat(8000, 1, 8), {101, 50}},
    {"NoSamples", MakePcmFormat(44100, 1, 16), {}},
};

INSTANTIATE_TEST_SUITE_P(Formats, WavFileSinkBytesTest, testing::ValuesIn(kWavCases),
                         NameFromParam());

struct RefusedFormat {
  const char* pszName;
  WAVEFORMATEX wfx;
  ULONG cbFormat;
};

// Works on a copy and returns it, so a table row can start from a valid format and spoil a single
// field inside the initializer. The lambdas must capture nothing, or they would not convert to the
// function pointer.
WAVEFORMATEX Edited(WAVEFORMATEX wfx, void (*edit)(WAVEFORMATEX*)) {
  edit(&wfx);
  return wfx;
}

// BlockAlignDisagrees gives 2 where two channels of 16 bits need 4. Twelve bits do not fill whole
// bytes. The 14-byte block ends just before wBitsPerSample, so its fields are sound but the last
// ones are absent.
const RefusedFormat kRefusedFormats[] = {
    {"FloatTag", Edited(MakePcmFormat(48000, 2, 32), [](WAVEFORMATEX* p) { p->wFormatTag = 3; }),
     sizeof(WAVEFORMATEX)},
    {"BlockAlignDisagrees",
     Edited(MakePcmFormat(48000, 2, 16), [](WAVEFORMATEX* p) { p->nBlockAlign = 2; }),
     sizeof(WAVEFORMATEX)},
    {"ZeroByteRate",
     Edited(MakePcmFormat(48000, 2, 16), [](WAVEFORMATEX* p) { p->nAvgBytesPerSec = 0; }),
     sizeof(WAVEFORMATEX)},
    {"ZeroChannels", Edited(MakePcmFormat(48000, 2, 16), [](WAVEFORMATEX* p) { p->nChannels = 0; }),
     sizeof(WAVEFORMATEX)},
    {"TwelveBits", MakePcmFormat(8000, 1, 12), sizeof(WAVEFORMATEX)},
    {"FormatBlockShorterThanItsHeader", MakePcmFormat(48000, 2, 16), 14},
};

class WavFileSinkRefusalTest : public WavFileSinkTest,
                               public testing::WithParamInterface<RefusedFormat> {};

TEST_P(WavFileSinkRefusalTest, RefusesTheType) {
  ASSERT_EQ(S_OK, CWavFileSink::Create(m_strPath.c_str(), &m_pSink));
  const CMediaType mt = AudioType(GetParam().wfx, GetParam().cbFormat);
  // A refusal is S_FALSE, which is a success code: a check with FAILED would not see it.
  EXPECT_EQ(S_FALSE, m_pSink->InputPin()->QueryAccept(&mt));
}

INSTANTIATE_TEST_SUITE_P(Formats, WavFileSinkRefusalTest, testing::ValuesIn(kRefusedFormats),
                         NameFromParam());

TEST_F(WavFileSinkTest, KeepsTheStreamUnderTheTemporaryNameUntilItsEnd) {
  ASSERT_TRUE(Connect(MakePcmFormat(8000, 1, 16)));
  ASSERT_EQ(S_OK, m_Rig.Run());
  ASSERT_EQ(S_OK, Send(Ramp(100, 1)));
  EXPECT_TRUE(FileExists(TemporaryNameOf(m_strPath)));
  EXPECT_FALSE(FileExists(m_strPath));
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  // No Stop has been sent yet, so the rename has to happen while the end of stream is handled.
  EXPECT_TRUE(FileExists(m_strPath));
  EXPECT_FALSE(FileExists(TemporaryNameOf(m_strPath)));
}

TEST_F(WavFileSinkTest, StopBeforeTheEndLeavesNoFile) {
  ASSERT_TRUE(Connect(MakePcmFormat(8000, 1, 16)));
  ASSERT_EQ(S_OK, m_Rig.Run());
  ASSERT_EQ(S_OK, Send(Ramp(100, 1)));
  ASSERT_EQ(S_OK, m_Rig.Stop());
  // Stopping early is neither success nor failure: the outcome stays at S_FALSE although the file
  // is gone.
  EXPECT_EQ(S_FALSE, m_pSink->Outcome());
  EXPECT_TRUE(NoFileUnder(m_strPath));
}

TEST_F(WavFileSinkTest, ASecondRunWritesTheFileAnew) {
  ASSERT_TRUE(Connect(MakePcmFormat(8000, 1, 16)));
  // The longer stream goes first: 344 bytes, then 64. If the second run wrote over the old file
  // without emptying it, the size would still be 344. The pins stay connected between the runs.
  for (size_t cb : {300u, 20u}) {
    ASSERT_EQ(S_OK, m_Rig.Run());
    ASSERT_EQ(S_OK, Send(Ramp(cb, 9)));
    ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
    ASSERT_EQ(S_OK, m_Rig.Stop());
    EXPECT_EQ(44 + cb, ReadFileBytes(m_strPath).size());
  }
}

TEST_F(WavFileSinkTest, AnUnwritableFolderRefusesThePauseAndLeavesNoFile) {
  // A folder under a plain file cannot exist, whoever runs the test.
  const std::wstring strPlainFile = TestFolder() + L"/plain";
  ASSERT_TRUE(WriteFileBytes(strPlainFile, BytesOf("not a folder")));
  m_strPath = strPlainFile + L"/out.wav";
  // Connecting still succeeds: the file is opened on the way to the paused state, so the bad path
  // shows only there.
  ASSERT_TRUE(Connect(MakePcmFormat(8000, 1, 16)));
  const HRESULT hr = m_Rig.Pause();
  EXPECT_TRUE(FAILED(hr)) << HResultText(hr);
  EXPECT_EQ(hr, m_pSink->Outcome());
  EXPECT_FALSE(FileExists(m_strPath));
  // Starts at a value other than the expected one, so a GetState that wrote nothing could not
  // pass.
  FILTER_STATE state = State_Running;
  EXPECT_EQ(S_OK, m_pSink->GetState(0, &state));
  EXPECT_EQ(State_Stopped, state);
}

TEST_F(WavFileSinkTest, AFailedWriteRefusesLaterSamplesAndLeavesNoFile) {
  // The header and the first sample fit; the second does not.
  ASSERT_TRUE(Connect(MakePcmFormat(8000, 1, 16), OpenerFailingAfter(44 + 100 + 50)));
  ASSERT_EQ(S_OK, m_Rig.Run());
  ASSERT_EQ(S_OK, Send(Ramp(100, 1)));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), Send(Ramp(100, 2)));
  // By size alone this sample would fit, as 44 + 100 + 10 is below the limit of 194. It is refused
  // because the first failure sticks.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), Send(Ramp(10, 3)));
  // The temporary file goes as soon as the write fails, without waiting for the end of the stream
  // or Stop.
  EXPECT_FALSE(FileExists(TemporaryNameOf(m_strPath)));
  EXPECT_TRUE(m_Rig.EndExpectingNoFile(m_pSink, HRESULT_FROM_WIN32(ERROR_DISK_FULL)));
}

TEST_F(WavFileSinkTest, AFailedHeaderPatchAtTheEndLeavesNoFile) {
  // The limit is used up exactly by the header and the one sample, so the first write to fail is
  // the one that patches the sizes at the end.
  ASSERT_TRUE(Connect(MakePcmFormat(8000, 1, 16), OpenerFailingAfter(44 + 100)));
  ASSERT_EQ(S_OK, m_Rig.Run());
  ASSERT_EQ(S_OK, Send(Ramp(100, 1)));
  EXPECT_TRUE(m_Rig.EndExpectingNoFile(m_pSink, HRESULT_FROM_WIN32(ERROR_DISK_FULL)));
  EXPECT_EQ(1, m_pSink->CompletesSent());  // the stream did end; the file is what failed
}

TEST_F(WavFileSinkTest, RefusesTheSampleThatWouldPassTheRiffSizes) {
  const LONG cbSample = 1 << 20;
  // Nearly 4 GiB pass through this sink, so the writes are thrown away instead of filling the
  // disk.
  HRESULT hr = CWavFileSink::Create(m_strPath.c_str(), &m_pSink, OpenerDiscardingWrites());
  ASSERT_EQ(S_OK, hr);
  ASSERT_TRUE(m_Rig.Connect(AudioType(MakePcmFormat(48000, 2, 16)), cbSample, m_pSink,
                            m_pSink->InputPin()));
  ASSERT_EQ(S_OK, m_Rig.Run());
  FedSample sample;
  sample.bTimed = FALSE;
  // The bytes vector stays empty and this gives the length, which spares filling a megabyte for
  // each of the 4095 sends.
  sample.cbUnfilled = cbSample;
  const LONG cFitting = static_cast<LONG>(CWavFileSink::kMaxDataBytes / cbSample);
  // 4095 samples of 2^20 bytes fit. One more would make 2^32 bytes, which a 32-bit size cannot
  // hold.
  ASSERT_EQ(4095, cFitting);
  for (LONG i = 0; i < cFitting; ++i) ASSERT_EQ(S_OK, m_Rig.Feeder()->Send(sample)) << i;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), m_Rig.Feeder()->Send(sample));
  EXPECT_TRUE(m_Rig.EndExpectingNoFile(m_pSink, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)));
}

TEST(WavHeaderTest, TheLargestStreamStillFitsTheRiffSizes) {
  BYTE header[CWavFileSink::kExtensibleHeaderBytes];
  // Two neighbouring lengths, one of them odd, so the pad byte is counted in one pass whatever the
  // parity of the limit.
  for (ULONGLONG cbData : {CWavFileSink::kMaxDataBytes, CWavFileSink::kMaxDataBytes - 1}) {
    // One channel takes the 44-byte header and eight the 68-byte one, so the limit has to leave
    // room for the longer form.
    for (WORD nChannels : {WORD{1}, WORD{8}}) {
      const ULONG cbHeader =
          CWavFileSink::BuildHeader(MakePcmFormat(8000, nChannels, 8), cbData, header);
      const std::vector<BYTE> bytes(header, header + cbHeader);
      // The pad byte counted, and the whole in the 32-bit RIFF size.
      EXPECT_EQ(cbHeader - 8 + cbData + cbData % 2, ReadLe(bytes, 4, 4));
      EXPECT_LE(cbHeader - 8 + cbData + cbData % 2, 0xFFFFFFFFull);
      EXPECT_EQ(cbData, ReadLe(bytes, cbHeader - 4, 4));
    }
  }
}

// More than two channels (or more than 16 bits) take WAVE_FORMAT_EXTENSIBLE, whose channel
// mask says which speaker each channel is for; mono and stereo keep the plain PCM header.
struct HeaderCase {
  const char* pszName;
  WORD nChannels;
  WORD wBits;
  ULONG cbHeader;
  ULONG ulTag;
  // Compared only in rows with the extensible tag; the 0 of the plain PCM rows is not looked at.
  ULONG ulMask;
};

class WavHeaderFormTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeaderFormTest, TakesTheFormPlayersRead) {
  const HeaderCase& c = GetParam();
  BYTE header[CWavFileSink::kExtensibleHeaderBytes];
  const ULONG cbHeader = CWavFileSink::BuildHeader(MakePcmFormat(48000, c.nChannels, c.wBits),
                                                   1000, header);
  ASSERT_EQ(c.cbHeader, cbHeader);
  const std::vector<BYTE> bytes(header, header + cbHeader);
  EXPECT_EQ(c.ulTag, ReadLe(bytes, 20, 2));
  EXPECT_EQ(c.nChannels, ReadLe(bytes, 22, 2));
  // The data chunk's id and size are the last 8 bytes of either form, at offset 36 or 60.
  EXPECT_EQ(0, std::memcmp(header + cbHeader - 8, "data", 4));
  if (c.ulTag == WAVE_FORMAT_EXTENSIBLE) {
    // The 18 bytes of WAVEFORMATEX and the 22 of its extension make 40. With 20 bytes before them
    // and 8 after, the header comes to 68.
    EXPECT_EQ(40u, ReadLe(bytes, 16, 4));
    EXPECT_EQ(22u, ReadLe(bytes, 36, 2));
    EXPECT_EQ(c.wBits, ReadLe(bytes, 38, 2));
    EXPECT_EQ(c.ulMask, ReadLe(bytes, 40, 4));
    EXPECT_EQ(1u, ReadLe(bytes, 44, 4)) << "the PCM sub-format";
  }
}

// Each mask has as many bits set as there are channels: 0x33 is the front pair and the back pair,
// and 0x63F adds the two side speakers to the six of 0x3F. The last row has only two channels and
// takes the long form for its 24 bits.
const HeaderCase kHeaderCases[] = {
    {"Mono", 1, 16, 44, WAVE_FORMAT_PCM, 0},
    {"Stereo", 2, 16, 44, WAVE_FORMAT_PCM, 0},
    {"ThreeChannels", 3, 16, 68, WAVE_FORMAT_EXTENSIBLE, 0x7},
    {"Quad", 4, 16, 68, WAVE_FORMAT_EXTENSIBLE, 0x33},
    {"FivePointOne", 6, 16, 68, WAVE_FORMAT_EXTENSIBLE, 0x3F},
    {"SevenPointOne", 8, 16, 68, WAVE_FORMAT_EXTENSIBLE, 0x63F},
    {"StereoOf24Bits", 2, 24, 68, WAVE_FORMAT_EXTENSIBLE, 0x3},
};

INSTANTIATE_TEST_SUITE_P(Formats, WavHeaderFormTest, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) {
                           // Googletest builds the test's name from this, so each pszName must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.pszName);
                         });

}  // namespace
