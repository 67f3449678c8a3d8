// The audio pin: its media type, the sample times, the failures only it meets and the filter
// position it carries. (Its buffer, time limit and retries are in the tables of
// buffer_request_test.cpp, export_stepping_test.cpp and worker_retry_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "tests/pins/pin_test_rig.h"

using vt_test::CallTo;
using vt_test::FetchKind;
using vt_test::FetchOutcome;
using vt_test::HostCall;
using vt_test::HostMethod;
using vt_test::MakePcmFormat;

namespace {

// REFERENCE_TIME counts units of 100 ns, so one millisecond is 10000 of them and a 200 ms chunk
// lasts 2000000.
const REFERENCE_TIME kMs = 10000;

// ---- media types and buffer

TEST(AudioOutputPinMediaType, OffersTheStreamFormatOnceAsPcm) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(WithFormat(MakePcmFormat(44100, 2, 16)), &pPin, FALSE));

  CMediaType mt;
  // Index 0 is the single offer. A negative index is an error, while an index past the end is the
  // normal close of an enumeration and answers with a success code.
  EXPECT_EQ(E_POINTER, pPin->GetMediaType(0, NULL));
  EXPECT_EQ(E_INVALIDARG, pPin->GetMediaType(-1, &mt));
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pPin->GetMediaType(1, &mt));
  ASSERT_EQ(S_OK, pPin->GetMediaType(0, &mt));
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, *mt.Type()));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, *mt.Subtype()));
  EXPECT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, *mt.FormatType()));
  EXPECT_TRUE(mt.IsFixedSize());
  // The sample size is one byte and not the 4-byte block of 16-bit stereo, so the type ties a
  // buffer's length to no block size.
  EXPECT_EQ(1u, mt.GetSampleSize());
  EXPECT_FALSE(mt.IsTemporalCompressed());
  ASSERT_EQ(sizeof(WAVEFORMATEX), mt.FormatLength());
  EXPECT_EQ(0, memcmp(&rig.Format(), mt.Format(), sizeof(WAVEFORMATEX)));
}

// A stream format that announces extra bytes: the offered block is the 18-byte record alone, so
// it must announce none, or a reader would go past its end.
TEST(AudioOutputPinMediaType, TheOfferedBlockAnnouncesNoBytesItDoesNotCarry) {
  WAVEFORMATEX wfx = MakePcmFormat(48000, 2, 16);
  wfx.cbSize = 22;
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(WithFormat(wfx), &pPin, FALSE));
  CMediaType mt;
  ASSERT_EQ(S_OK, pPin->GetMediaType(0, &mt));
  ASSERT_EQ(sizeof(WAVEFORMATEX), mt.FormatLength());
  const WAVEFORMATEX* pOffered = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  EXPECT_EQ(0, pOffered->cbSize);
  // The rest of the record must survive the change to cbSize; the byte rate stands for it here,
  // 48000 * 4 = 192000.
  EXPECT_EQ(wfx.nAvgBytesPerSec, pOffered->nAvgBytesPerSec);
}

// NamedCase is the base of this aggregate, which is why each case below gives its name in inner
// braces before its own fields.
struct CheckCase : NamedCase {
  GUID majortype;
  GUID subtype;
  HRESULT hrExpected;
};

class AudioOutputPinCheckMediaType : public testing::TestWithParam<CheckCase> {};

TEST_P(AudioOutputPinCheckMediaType, JudgesOnlyTheMajorType) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin, FALSE));
  CMediaType mt(&GetParam().majortype);
  mt.SetSubtype(&GetParam().subtype);
  EXPECT_EQ(GetParam().hrExpected, pPin->CheckMediaType(&mt));
  // QueryAccept folds any refusal into S_FALSE, so the E_INVALIDARG that CheckMediaType gives for
  // video must not show through it.
  EXPECT_EQ(GetParam().hrExpected == S_OK ? S_OK : S_FALSE, pPin->QueryAccept(&mt));
}

INSTANTIATE_TEST_SUITE_P(
    Types, AudioOutputPinCheckMediaType,
    testing::Values(CheckCase{{"AudioPcm"}, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, S_OK},
                    CheckCase{{"AudioOtherSubtype"}, MEDIATYPE_Audio, MEDIASUBTYPE_RGB32, S_OK},
                    CheckCase{{"AudioNoSubtype"}, MEDIATYPE_Audio, GUID_NULL, S_OK},
                    CheckCase{{"Video"}, MEDIATYPE_Video, MEDIASUBTYPE_RGB32, E_INVALIDARG}),
    CaseName());

TEST(AudioOutputPinMediaType, CheckRejectsANullType) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin, FALSE));
  EXPECT_EQ(E_POINTER, pPin->CheckMediaType(NULL));
  EXPECT_EQ(E_POINTER, pPin->SetMediaType(NULL));
}

// A format that cannot be timed (no average byte rate, or none given at all), or whose second
// of audio does not fit a buffer size (a LONG), is refused at the connection, before any buffer
// is asked for.
TEST(AudioOutputPinMediaType, AFormatWithoutAUsableByteRateRefusesToConnect) {
  // Each bad format differs from a good one in the byte rate alone. 0x80000000 is 2147483648, one
  // more than the largest LONG, so it is the first rate whose second of audio cannot be asked for.
  WAVEFORMATEX silent = MakePcmFormat(48000, 2, 16);
  silent.nAvgBytesPerSec = 0;
  WAVEFORMATEX huge = MakePcmFormat(48000, 2, 16);
  huge.nAvgBytesPerSec = 0x80000000u;
  const struct {
    const char* pszName;
    const WAVEFORMATEX* pwfx;
  } kFormats[] = {{"zero byte rate", &silent}, {"no format", NULL}, {"beyond a LONG", &huge}};
  for (const auto& format : kFormats) {
    SCOPED_TRACE(format.pszName);
    const WAVEFORMATEX* pwfx = format.pwfx;
    CPinTestRig rig;
    ASSERT_TRUE(rig.Init());
    HRESULT hr = S_OK;
    // The pin is built directly, since the constructor must accept even these formats. The refusal
    // belongs to the media type calls and the connection that follow.
    CAuidoOutputPin pin(PinArgsFor(rig.Filter(), &rig.Host(), 0, pwfx), &hr);
    ASSERT_EQ(S_OK, hr);

    CMediaType mt;
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pin.GetMediaType(0, &mt));
    // A bare audio type passes the check on a pin with a usable format, as the AudioNoSubtype case
    // shows, so the refusal here can come only from the stream's own format.
    CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pin.CheckMediaType(&audio));
    EXPECT_TRUE(FAILED(pin.Connect(rig.Sink().InputPin(), NULL)));
    EXPECT_FALSE(pin.IsConnected());
    // The sink having no request to report shows that the connection failed before the buffer
    // negotiation began.
    ALLOCATOR_PROPERTIES request = {};
    EXPECT_FALSE(rig.Sink().LastAllocatorRequest(&request));
  }
}

// Whatever audio type downstream agrees to, the pin fetches and delivers the stream's format.
TEST(AudioOutputPinMediaType, AnAgreedTypeOfAnotherRateLeavesTheStreamFormat) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  // FALSE leaves the pin unconnected, because this test has to make the connection itself with a
  // type of its own choosing.
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin, FALSE));
  const WAVEFORMATEX other = MakePcmFormat(22050, 1, 8);
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<BYTE*>(const_cast<WAVEFORMATEX*>(&other)), sizeof(other));
  ASSERT_EQ(S_OK, pPin->Connect(rig.Sink().InputPin(), &mt));
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(1));

  const HostCall fetch = rig.Host().Log().Calls(CallTo(HostMethod::GetAudio)).front();
  EXPECT_EQ(0, memcmp(&rig.Format(), &fetch.wfx, sizeof(WAVEFORMATEX)));
  EXPECT_EQ(200, fetch.nDurationMs);
  // 200 ms of the rig's format is 192000 / 5 = 38400 bytes. Had the pin followed the agreed type
  // of 22050 bytes a second, the chunk would have been 4410.
  EXPECT_EQ(38400, rig.Recorder().Accepted().front().lActualLength);
}

// ---- sample times

struct TimeCase : NamedCase {
  WAVEFORMATEX wfx;
  int cbChunk;        // 0: the host's own 200 ms chunk
  int nDurationMs;    // D
  int nNextFetchMs;   // where the second fetch asks
};

class AudioOutputPinSampleTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(AudioOutputPinSampleTimes, StampTheChunkWithItsWholeMilliseconds) {
  const TimeCase& c = GetParam();
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(WithFormat(c.wfx), &pPin));
  if (c.cbChunk != 0) rig.Host().ScriptFetches(FetchKind::Audio, FetchOutcome::Bytes(c.cbChunk));
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  // The second accepted sample implies that the second fetch has returned and been logged, which
  // makes index 1 valid in both lists below.
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(2));

  const SinkSample first = rig.Recorder().Accepted().front();
  const int cbExpected = c.cbChunk != 0 ? c.cbChunk : static_cast<int>(c.wfx.nAvgBytesPerSec / 5);
  EXPECT_EQ(cbExpected, first.lActualLength);
  // The stop time must be set even for the three-byte chunk, whose start and stop are both 0.
  EXPECT_TRUE(first.bStopValid);
  EXPECT_EQ(0, first.rtStart);
  EXPECT_EQ(c.nDurationMs * kMs, first.rtStop);
  EXPECT_TRUE(first.bSyncPoint);
  EXPECT_FALSE(first.bPreroll);
  EXPECT_TRUE(vt_test::VerifyAudioPattern(0, 0, first.bytes.data(), first.bytes.size()));
  EXPECT_EQ(c.nNextFetchMs, AudioFetchPositions(rig.Host())[1]);
  // The next start agrees with the next fetch and not with the previous stop. The two differ for
  // the three-byte chunk, which stops at 0 and is followed by a sample at 1 ms.
  EXPECT_EQ(c.nNextFetchMs * kMs, rig.Recorder().Accepted()[1].rtStart);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioOutputPinSampleTimes,
    testing::Values(TimeCase{{"Pcm48kStereo16"}, MakePcmFormat(48000, 2, 16), 0, 200, 200},
                    TimeCase{{"Pcm44kStereo16"}, MakePcmFormat(44100, 2, 16), 0, 200, 200},
                    TimeCase{{"Pcm22kMono8"}, MakePcmFormat(22050, 1, 8), 0, 200, 200},
                    TimeCase{{"Bytes35000At44k"}, MakePcmFormat(44100, 2, 16), 35000, 198, 198},
                    TimeCase{{"ThreeBytes"}, MakePcmFormat(48000, 2, 16), 3, 0, 1}),
    CaseName());

// The filter's seek to 12345678: the fetch asks at 1234 ms, the sample starts 5678 before the
// segment, and the filter's position follows the sample's start.
TEST(AudioOutputPinSampleTimes, ASeekBetweenMillisecondsStampsFromTheSegmentStart) {
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init());
  CAuidoOutputPin* pPin = NULL;
  ASSERT_TRUE(rig.BindAndConnect(&pPin));
  // Every sample waits in Receive until the test lets it go, so the seek meets the worker
  // there: the flush sends it back to its run gate without a fetch in between.
  rig.Recorder().SetHold(TRUE);
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForWaitingReceives(1)) << rig.Host().Log().Dump();
  // In 100-ns units 12345678 is 1234.5678 ms. The fetch rounds down to 1234 ms, or 12340000, so
  // the sample starts at 12340000 - 12345678 = -5678 and stops 2000000 later, at 1994322.
  LONGLONG rtSeek = 12345678;
  ASSERT_EQ(S_OK, rig.Seeking()->SetPositions(&rtSeek, AM_SEEKING_AbsolutePositioning, NULL,
                                              AM_SEEKING_NoPositioning));
  ASSERT_TRUE(rig.Recorder().WaitForWaitingReceives(1));
  // The count already includes the sample now waiting in Receive, so one more than this means that
  // the worker has finished with it and come back with the next.
  const LONG cSamples = rig.Recorder().Count(SinkEventKind::Sample);
  const SinkSample first = rig.Recorder().Samples().back();
  EXPECT_TRUE(first.bDiscontinuity);
  EXPECT_EQ(-5678, first.rtStart);
  EXPECT_EQ(1994322, first.rtStop);
  EXPECT_EQ(1234, AudioFetchPositions(rig.Host()).back());
  EXPECT_TRUE(vt_test::VerifyAudioPattern(0, vt_test::AudioByteOffset(rig.Format(), 1234),
                                          first.bytes.data(), first.bytes.size()));

  // The filter's position is read only after the next sample has arrived, since that arrival shows
  // that the delivery of the first one is complete. The position is the segment start plus the
  // sample's start, 12345678 - 5678 = 12340000.
  rig.Recorder().ReleaseHeld(1);
  ASSERT_TRUE(rig.Recorder().WaitForSamples(cSamples + 1));
  EXPECT_EQ(12340000, rig.Filter().Clock().Position());
  EXPECT_FALSE(rig.Recorder().Samples().back().bDiscontinuity);
  // The hold ends here so that the worker is not left waiting in Receive when the rig is torn
  // down.
  rig.Recorder().SetHold(FALSE);
}

// ---- failures

TEST(AudioOutputPinFailures, TheFirstSampleAfterASeekIsMarkedEvenWhenItsDeliveryFails) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin));
  rig.Recorder().AnswerSample(0, E_FAIL);
  {
    // The start position is set under the filter's lock and before the worker exists, so the first
    // sample is already the one that follows a seek.
    CAutoLock lock(rig.Filter().FilterLock());
    pPin->SetStartPosition(400 * kMs);
  }
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  // This waits for samples that arrived, whatever their answer. The first is refused, so waiting
  // for accepted ones would count differently.
  ASSERT_TRUE(rig.Recorder().WaitForSamples(2));
  const std::vector<SinkSample> samples = rig.Recorder().Samples();
  EXPECT_EQ(E_FAIL, samples[0].hrAnswer);
  EXPECT_TRUE(samples[0].bDiscontinuity);
  // The second sample is the same chunk sent again, with the same start. The discontinuity mark is
  // spent by the first attempt even though that attempt failed, so the retry goes out without it.
  EXPECT_EQ(samples[0].rtStart, samples[1].rtStart);
  EXPECT_FALSE(samples[1].bDiscontinuity);
}

TEST(AudioOutputPinFailures, TheEndOfTheSourceGoesDownstreamOnceThenPollsTheSamePosition) {
  CPinTestRig rig;
  RigSource source;
  // 400 ms hold exactly two chunks, starting at 0 and 200, and the third fetch asks at the end
  // itself.
  source.nDurationMs = 400;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(source, &pPin));
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  // Two samples, then the end reported again and again at 400 ms.
  ASSERT_TRUE(rig.Host().Log().WaitFor(
      [](const HostCall& call) {
        return call.method == HostMethod::GetAudio && call.hr == VT_E_END_OF_SOURCE;
      },
      4));
  EXPECT_EQ(1, rig.Recorder().Count(SinkEventKind::EndOfStream));
  EXPECT_EQ(2u, rig.Recorder().Accepted().size());
  EXPECT_EQ(400, AudioFetchPositions(rig.Host()).back());
  // The host's end-of-source code is a failure HRESULT, but it is an expected answer and must
  // raise no failure event.
  EXPECT_EQ(0, rig.Events().Count(VT_EC_FETCH_FAILED));

  // A seek back into the timeline and a new end give one more end-of-stream.
  rig.SeekProbe(200 * kMs);
  ASSERT_TRUE(rig.Recorder().WaitForEvents(SinkEventKind::EndOfStream, 2));
  EXPECT_EQ(3u, rig.Recorder().Accepted().size());
}

// A chunk longer than the one-second buffer goes out in buffer-sized samples whose times abut,
// with every byte, and the position moves on past all of it.
TEST(AudioOutputPinFailures, AChunkLargerThanTheBufferIsSplitWithoutLosingBytes) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin));
  const int cbChunk = 480000;  // 2.5 s at 48 kHz stereo 16-bit
  rig.Host().ScriptFetches(FetchKind::Audio, FetchOutcome::Bytes(cbChunk));
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  // Four samples are the three pieces of the long chunk and the first sample of the next fetch,
  // which shows where the position went.
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(4));

  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  // The buffer holds one second, 192000 bytes, so 480000 bytes go out as 192000, 192000 and 96000,
  // stopping at 1000, 2000 and 2500 ms.
  const LONG acbExpected[] = {192000, 192000, 96000};
  const REFERENCE_TIME artStop[] = {1000 * kMs, 2000 * kMs, 2500 * kMs};
  LONGLONG llOffset = 0;
  REFERENCE_TIME rtStart = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("piece " + std::to_string(i));
    EXPECT_EQ(acbExpected[i], samples[i].lActualLength);
    EXPECT_EQ(rtStart, samples[i].rtStart);
    EXPECT_EQ(artStop[i], samples[i].rtStop);
    // The pattern depends on the byte offset, so checking each piece at the running sum catches
    // bytes that were dropped, repeated or swapped between pieces.
    EXPECT_TRUE(vt_test::VerifyAudioPattern(0, llOffset, samples[i].bytes.data(),
                                            samples[i].bytes.size()));
    llOffset += samples[i].lActualLength;
    rtStart = samples[i].rtStop;
  }
  // Index 1 is the second fetch. The position jumps by the whole chunk at once and not by the
  // piece, as one fetch supplied all three samples.
  EXPECT_EQ(2500, AudioFetchPositions(rig.Host())[1]);
  EXPECT_EQ(2500 * kMs, samples[3].rtStart);
}

// ---- the filter's position

struct PositionCase : NamedCase {
  BOOL bVideoStream;  // a usable video stream beside the audio (its pin left unconnected)
  double dVideoRate;  // another video stream of this rate when not 0 (unusable: 0 or less)
  BOOL bFollowsAudio;
};

class AudioOutputPinFilterPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(AudioOutputPinFilterPosition, FollowsTheAudioOnlyWhileTheFilterHasNoVideo) {
  CPinTestRig rig;
  RigSource source;
  source.nDurationMs = 1000;
  source.bVideoStream = GetParam().bVideoStream;
  if (GetParam().dVideoRate != 0.0) {
    source.video = {vt_test::MakeVideoStream(64, 48, GetParam().dVideoRate)};
  }
  ASSERT_TRUE(rig.Init(source));
  CAuidoOutputPin* pPin = NULL;
  ASSERT_TRUE(rig.BindAndConnect(&pPin));
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  ASSERT_EQ(5u, rig.Recorder().Accepted().size());
  const BOOL bFollows = GetParam().bFollowsAudio;
  EXPECT_EQ(bFollows ? 800 * kMs : 0, rig.Filter().Clock().Position());
  int nElapsedMs = -1;
  ASSERT_EQ(S_OK, rig.Control()->GetElapsedTime(&nElapsedMs));
  EXPECT_EQ(bFollows ? 800 : 0, nElapsedMs);
}

INSTANTIATE_TEST_SUITE_P(
    Rosters, AudioOutputPinFilterPosition,
    testing::Values(PositionCase{{"AudioOnly"}, FALSE, 0.0, TRUE},
                    PositionCase{{"WithVideo"}, TRUE, 0.0, FALSE},
                    // A video pin that offers no type never moves the position: audio does.
                    PositionCase{{"WithAnUnusableVideo"}, FALSE, -25.0, TRUE},
                    PositionCase{{"WithAnUnusableAndAUsableVideo"}, TRUE, -25.0, FALSE}),
    CaseName());

// While a flush is in progress nothing goes out (downstream is between two segments), so the
// position and the filter's position stay; the same chunk is fetched again afterwards.
TEST(AudioOutputPinFilterPosition, NothingGoesOutWhileFlushing) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin));
  // The host lets the worker fetch three chunks, then holds the fourth fetch.
  rig.Host().Gate().Hold();
  rig.Host().Gate().Allow(3);
  // The flag is raised before the worker starts, so the three chunks let through are all fetched
  // during the flush and dropped.
  pPin->ForceFlushingFlag(TRUE);
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  // The worker reaching its fourth fetch proves that it is done with the third chunk, so the zeros
  // below are final and not merely early.
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  EXPECT_EQ(0, rig.Recorder().Count(SinkEventKind::Sample));
  EXPECT_EQ(0, rig.Filter().Clock().Position());
  EXPECT_EQ(0, pPin->ElapsedMs());
  // The flag is cleared while the worker is held inside the fourth fetch, so no chunk can see it
  // change halfway. Fetches four and five then deliver the chunks at 0 and 200 ms.
  pPin->ForceFlushingFlag(FALSE);
  rig.Host().Gate().Allow(2);
  // The sixth fetch comes after the fifth chunk's delivery has moved the position.
  ASSERT_TRUE(rig.Host().Gate().WaitUntilEntered(6));
  ASSERT_EQ(2u, rig.Recorder().Accepted().size());
  EXPECT_EQ(0, rig.Recorder().Accepted()[0].rtStart);
  EXPECT_GT(rig.Filter().Clock().Position(), 0);
  // The gate is opened for good so that the worker is not still held in a fetch when the rig stops
  // it.
  rig.Host().Gate().Open();
}

}  // namespace
