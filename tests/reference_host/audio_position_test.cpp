// The reference host's audio: chunks whose samples decode back to their position, and the tone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quenVantrel.h"
#include "tools/reference_host/audio_pattern.h"
#include "tools/reference_host/reference_timeline.h"

namespace {

// Checks that reference audio can be traced back to its place on the timeline. Most timeline tests
// add a stream, copy its format, fetch a chunk by milliseconds and then decode or compare its
// bytes. The code tests skip the timeline: they render frames straight into a buffer and decode
// them, whole and damaged. Two codes are covered, the plain position code and the toned one hidden
// under a quiet sine. Chunks are held in CHostRef, and some tests end by checking that the
// timeline counts no outstanding references.
const int kTimelineMs = 10000;

// Copies the bytes out so that two chunks can be compared by content; pChunk must not be null.
std::vector<BYTE> ChunkBytes(ISourceAudio* pChunk) {
  const BYTE* pb = pChunk->GetData();
  return std::vector<BYTE>(pb, pb + pChunk->GetDataSize());
}

struct PositionCase {
  const char* pszName;
  DWORD nRate;
  WORD nChannels;
  int nPositionMs;
  // The position in frames, rounded down: 1234 ms at 44100 Hz is 54419.4, so 54419 is expected.
  LONGLONG llFirstFrame;
  // The test asks for 200 ms, which is 9600 frames at 48000 Hz. LastChunkIsCut starts 50 ms before
  // the end and gets 2400.
  int cFrames;   // the chunk's length, cut at the end of the timeline
};

class AudioPositionTest : public testing::TestWithParam<PositionCase> {};

TEST_P(AudioPositionTest, ChunkDecodesToItsPosition) {
  const PositionCase& c = GetParam();
  CReferenceTimeline timeline(kTimelineMs);
  ASSERT_EQ(S_OK, timeline.AddPositionCodeStream(c.nRate, c.nChannels));
  WAVEFORMATEX wfx = *timeline.Format(0);
  {
    // The inner scope releases the chunk before the references are counted below.
    CHostRef<ISourceAudio> chunk;
    ASSERT_EQ(S_OK, timeline.GetAudio(0, &wfx, c.nPositionMs, 200, &chunk));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(c.cFrames * wfx.nBlockAlign, chunk->GetDataSize());
    // Starts at -1 because 0 is a valid answer; an output left unwritten cannot pass for the first
    // case.
    LONGLONG llFirst = -1;
    EXPECT_EQ(S_OK, DecodeAudioPosition(wfx, chunk->GetData(), chunk->GetDataSize(), &llFirst));
    EXPECT_EQ(c.llFirstFrame, llFirst);
  }
  EXPECT_EQ(0, timeline.OutstandingReferences());
}

const PositionCase kPositionCases[] = {
    {"Start48kStereo", 48000, 2, 0, 0, 9600},
    {"Mid44k1Mono", 44100, 1, 1234, 54419, 8820},
    {"OddFirstFrame44k1", 44100, 2, 10, 441, 8820},
    {"EightChannels96k", 96000, 8, 5000, 480000, 19200},
    {"LastChunkIsCut", 48000, 2, kTimelineMs - 50, 477600, 2400},
};
// gtest builds the test names from pszName, so the names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AudioPositionTest, testing::ValuesIn(kPositionCases),
                         [](const testing::TestParamInfo<PositionCase>& info) {
                           return std::string(info.param.pszName);
                         });

// Derives the dependent fields from rate and channels: 48000 Hz stereo gives 4 bytes a frame and
// 192000 bytes a second.
WAVEFORMATEX Pcm16(DWORD nRate, WORD nChannels) {
  WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, nChannels, nRate, nRate * nChannels * 2u,
                      static_cast<WORD>(nChannels * 2), 16, 0};
  return wfx;
}

TEST(AudioPositionCode, DecodesAnyIndexUpToTheCodesEnd) {
  const WAVEFORMATEX wfx = Pcm16(48000, 2);
  std::vector<BYTE> buffer(64 * wfx.nBlockAlign);
  // 65535 and 65536 sit on either side of the 16-bit boundary, where an index no longer fits one
  // sample. The last start is chosen so that its 64 frames end exactly on index 2^31 - 1.
  for (LONGLONG llFirst : {0LL, 1LL, 65535LL, 65536LL, 123456789LL, (1LL << 31) - 64}) {
    SCOPED_TRACE(llFirst);
    RenderPositionCode(wfx, llFirst, buffer.data(), 64);
    LONGLONG llDecoded = -1;
    EXPECT_EQ(S_OK, DecodeAudioPosition(wfx, buffer.data(), buffer.size(), &llDecoded));
    EXPECT_EQ(llFirst, llDecoded);
  }
}

TEST(AudioPositionCode, RefusesBytesThatAreNotTheCode) {
  const WAVEFORMATEX wfx = Pcm16(48000, 2);
  std::vector<BYTE> good(32 * wfx.nBlockAlign);
  RenderPositionCode(wfx, 1000, good.data(), 32);
  LONGLONG llFirst = -1;

  std::vector<BYTE> swapped = good;   // channels 0 and 1 of one frame exchanged
  // Frames are 4 bytes, so offset 40 is channel 0 of frame 10 and 42 is channel 1. Both copies
  // read from good, so the first does not spoil the source of the second.
  std::memcpy(swapped.data() + 40, good.data() + 42, 2);
  std::memcpy(swapped.data() + 42, good.data() + 40, 2);
  std::vector<BYTE> flipped = good;   // one bit of a late sample
  // Byte 125 of 128 is the high byte of channel 0 in the last frame, so a decoder that checked
  // just the opening frames would miss it.
  flipped[good.size() - 3] ^= 0x10;
  std::vector<BYTE> gap(good.size());   // a frame missing in the middle
  RenderPositionCode(wfx, 1000, gap.data(), 16);
  // The first half covers frames 1000 to 1015 and the second starts at 1017. Each half is valid
  // alone, so only a check of continuity across the join refuses the buffer.
  RenderPositionCode(wfx, 1017, gap.data() + 16 * wfx.nBlockAlign, 16);
  const std::vector<BYTE> silence(good.size(), 0);
  const std::vector<BYTE>* const kNotTheCode[] = {&swapped, &flipped, &gap, &silence};
  for (const std::vector<BYTE>* p : kNotTheCode) {
    EXPECT_EQ(E_FAIL, DecodeAudioPosition(wfx, p->data(), p->size(), &llFirst));
  }
  // The undamaged buffer still decodes, so the refusals above come from the damage and not from
  // the format or length.
  EXPECT_EQ(S_OK, DecodeAudioPosition(wfx, good.data(), good.size(), &llFirst));
  // Two frames are too few to decide on, which is an argument error; E_FAIL is kept for bytes that
  // were examined and did not match.
  EXPECT_EQ(E_INVALIDARG, DecodeAudioPosition(wfx, good.data(), 2 * wfx.nBlockAlign, &llFirst));
  WAVEFORMATEX wfx8 = wfx;
  wfx8.wBitsPerSample = 8;
  EXPECT_EQ(E_INVALIDARG, DecodeAudioPosition(wfx8, good.data(), good.size(), &llFirst));
  EXPECT_EQ(E_POINTER, DecodeAudioPosition(wfx, nullptr, good.size(), &llFirst));
}

TEST(ReferenceAudio, ToneChunksAreTheRenderedTone) {
  CReferenceTimeline timeline(kTimelineMs);
  ASSERT_EQ(S_OK, timeline.AddToneStream(48000, 2, 440));
  WAVEFORMATEX wfx = *timeline.Format(0);
  CHostRef<ISourceAudio> chunk;
  ASSERT_EQ(S_OK, timeline.GetAudio(0, &wfx, 3000, 200, &chunk));
  std::vector<BYTE> expected(9600 * wfx.nBlockAlign);
  // 3000 ms at 48000 Hz is frame 144000 and 200 ms is 9600 frames, so this asks for the same
  // stretch as GetAudio, addressed by frame.
  ASSERT_EQ(S_OK, timeline.RenderAudio(0, 144000, expected.data(), 9600));
  EXPECT_EQ(expected, ChunkBytes(chunk.Get()));
}

TEST(ReferenceAudio, PrerenderedChunksHoldTheSameBytes) {
  CReferenceTimeline fresh(kTimelineMs);
  CReferenceTimeline prerendered(kTimelineMs);
  for (CReferenceTimeline* p : {&fresh, &prerendered}) {
    ASSERT_EQ(S_OK, p->AddToneStream(44100, 1, 1000));
    ASSERT_EQ(S_OK, p->AddPositionCodeStream(48000, 2));
  }
  ASSERT_EQ(S_OK, prerendered.Prerender());
  for (int nStream = 0; nStream < 2; ++nStream) {
    // 4321 ms is not a whole number of frames at 44100 Hz (190556.1), and the last position has
    // just 100 ms left of the 200 asked for. Both paths must round and cut alike.
    for (int nMs : {0, 4321, kTimelineMs - 100}) {
      SCOPED_TRACE(testing::Message() << "stream " << nStream << " at " << nMs);
      WAVEFORMATEX wfx = *fresh.Format(nStream);
      CHostRef<ISourceAudio> a;
      CHostRef<ISourceAudio> b;
      ASSERT_EQ(S_OK, fresh.GetAudio(nStream, &wfx, nMs, 200, &a));
      ASSERT_EQ(S_OK, prerendered.GetAudio(nStream, &wfx, nMs, 200, &b));
      EXPECT_EQ(ChunkBytes(a.Get()), ChunkBytes(b.Get()));
    }
  }
}

TEST(ReferenceAudio, FetchesOutsideTheStreamGiveNoChunk) {
  CReferenceTimeline timeline(kTimelineMs);
  ASSERT_EQ(S_OK, timeline.AddPositionCodeStream(48000, 2));
  ASSERT_EQ(S_OK, timeline.AddVideoStream(ReferenceVideoFormat{}));
  WAVEFORMATEX wfx = *timeline.Format(0);
  WAVEFORMATEX wfxOtherRate = wfx;
  wfxOtherRate.nSamplesPerSec = 44100;
  struct Fetch {
    const char* pszName;
    int nStream;
    WAVEFORMATEX* pFormat;
    int nPositionMs;
    int nDurationMs;
    HRESULT hrExpected;
  };
  // Stream 0 is audio, stream 1 video, and stream 2 does not exist. The end is exclusive: a fetch
  // at exactly 10000 ms already gives VT_E_END_OF_SOURCE, while a negative position is a bad
  // argument.
  const Fetch kFetches[] = {
      {"AtTheEnd", 0, &wfx, kTimelineMs, 200, VT_E_END_OF_SOURCE},
      {"PastTheEnd", 0, &wfx, kTimelineMs + 5, 200, VT_E_END_OF_SOURCE},
      {"NegativePosition", 0, &wfx, -1, 200, E_INVALIDARG},
      {"NoDuration", 0, &wfx, 0, 0, E_INVALIDARG},
      {"AnotherRate", 0, &wfxOtherRate, 0, 200, E_INVALIDARG},
      {"VideoStream", 1, &wfx, 0, 200, E_INVALIDARG},
      {"UnknownStream", 2, &wfx, 0, 200, E_INVALIDARG},
      {"NoFormat", 0, nullptr, 0, 200, E_POINTER},
  };
  for (const Fetch& f : kFetches) {
    SCOPED_TRACE(f.pszName);
    CHostRef<ISourceAudio> chunk;
    EXPECT_EQ(f.hrExpected, timeline.GetAudio(f.nStream, f.pFormat, f.nPositionMs, f.nDurationMs,
                                              &chunk));
    EXPECT_FALSE(chunk);
  }
  // Kept out of the table because the loop always passes a real output pointer.
  EXPECT_EQ(E_POINTER, timeline.GetAudio(0, &wfx, 0, 200, nullptr));
  EXPECT_EQ(0, timeline.OutstandingReferences());
}

TEST(ReferenceAudio, StreamsTheHostCannotProduceAreRefused) {
  CReferenceTimeline timeline(kTimelineMs);
  EXPECT_EQ(E_INVALIDARG, timeline.AddPositionCodeStream(48000, 0));
  // Eight channels are accepted in the EightChannels96k case, so nine is the first count beyond a
  // working one.
  EXPECT_EQ(E_INVALIDARG, timeline.AddPositionCodeStream(48000, 9));
  EXPECT_EQ(E_INVALIDARG, timeline.AddPositionCodeStream(999, 2));
  // 24000 Hz is half the sample rate, where a sampled sine can no longer be told from its alias;
  // the limit itself is refused.
  EXPECT_EQ(E_INVALIDARG, timeline.AddToneStream(48000, 2, 24000));
  EXPECT_EQ(E_INVALIDARG, timeline.AddToneStream(48000, 2, 0));
  // A refused call must leave no half-added stream behind, or later stream indices would shift.
  EXPECT_EQ(0, timeline.StreamCount());
}

}  // namespace

namespace {

WAVEFORMATEX TonedFormat(WORD nChannels) {
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = nChannels;
  wfx.nSamplesPerSec = 48000;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(nChannels * 2);
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  return wfx;
}

// The toned code gives its position back from any 23 frames on, wherever they lie, on any
// number of channels; a damaged sample or swapped channels are refused, not misread.
struct TonedCase {
  const char* pszName;
  LONGLONG llFirst;
  WORD nChannels;
  size_t cFrames;
};

class TonedCodeTest : public testing::TestWithParam<TonedCase> {};

TEST_P(TonedCodeTest, DecodesItsPositionAndRefusesDamage) {
  const TonedCase& c = GetParam();
  const WAVEFORMATEX wfx = TonedFormat(c.nChannels);
  std::vector<BYTE> bytes(c.cFrames * wfx.nBlockAlign);
  RenderTonedCode(wfx, c.llFirst, bytes.data(), c.cFrames);
  LONGLONG llFirst = -1;
  ASSERT_EQ(S_OK, DecodeTonedPosition(wfx, bytes.data(), bytes.size(), &llFirst));
  EXPECT_EQ(c.llFirst, llFirst);

  std::vector<BYTE> damaged = bytes;
  // The flipped bit is in the low byte of channel 0 in the middle frame, inside the four bits that
  // carry the code. With 23 stereo frames that is frame 11, byte 44.
  damaged[(c.cFrames / 2) * wfx.nBlockAlign] ^= 0x01;  // one low bit of one sample
  EXPECT_EQ(E_FAIL, DecodeTonedPosition(wfx, damaged.data(), damaged.size(), &llFirst));
  if (c.nChannels > 1) {
    std::vector<BYTE> swapped = bytes;
    // Exchanges the first two samples of frame 0, which are channels 0 and 1; mono has no second
    // channel to swap.
    std::swap_ranges(swapped.begin(), swapped.begin() + 2, swapped.begin() + 2);
    EXPECT_EQ(E_FAIL, DecodeTonedPosition(wfx, swapped.data(), swapped.size(), &llFirst));
  }
  // The bytes are valid but one frame short of the minimum, so the length alone causes the
  // refusal.
  EXPECT_EQ(E_INVALIDARG, DecodeTonedPosition(wfx, bytes.data(),
                                              (kMinTonedCodeFrames - 1) * wfx.nBlockAlign,
                                              &llFirst));
}

// Starts 7 and 8 lie on either side of a multiple of eight. The last case's 100 frames end on
// index 2^32 - 1, and the one before starts past the range tested for the plain code.
const TonedCase kTonedCases[] = {
    {"AtTheStart", 0, 2, 23},
    {"JustBeforeAMultipleOfEight", 7, 2, 23},
    {"OnAMultipleOfEight", 8, 1, 23},
    {"ALongerRunNearTheStart", 1, 1, 64},
    {"AnHourIn", 48000LL * 3600 + 3, 6, 100},
    {"PastTwoToThe31", (1LL << 31) + 5, 8, 64},
    {"NearTheEnd", (1LL << 32) - 100, 2, 100},
};

INSTANTIATE_TEST_SUITE_P(Positions, TonedCodeTest, testing::ValuesIn(kTonedCases),
                         [](const testing::TestParamInfo<TonedCase>& info) {
                           return std::string(info.param.pszName);
                         });

// The code lives in the 4 low bits of a quiet 440 Hz tone: what a listener hears is the tone,
// at a tenth of full scale, not noise.
TEST(TonedCode, IsAQuietToneAboveTheCode) {
  const WAVEFORMATEX wfx = TonedFormat(1);
  std::vector<BYTE> bytes(48000 * 2);
  RenderTonedCode(wfx, 0, bytes.data(), 48000);
  int nPeak = 0;
  for (size_t i = 0; i < 48000; ++i) {
    SHORT nValue = 0;
    // Copied out with memcpy because a byte buffer should not be read through a SHORT pointer.
    std::memcpy(&nValue, &bytes[i * 2], 2);
    const double dTone =
        0.1 * 32767.0 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * static_cast<double>(i) / 48000);
    // Replacing four low bits moves a sample by at most 15; the limit of 16 leaves room for
    // rounding the tone to an integer.
    ASSERT_LE(std::abs(nValue - dTone), 16.0) << i;
    nPeak = std::max(nPeak, std::abs(static_cast<int>(nValue)));
  }
  // A tenth of full scale is 3276.7, and the tolerance above allows about 3293 at most, so the
  // peak must fall between these bounds.
  EXPECT_GT(nPeak, 3200);
  EXPECT_LT(nPeak, 3300);
}

}  // namespace
