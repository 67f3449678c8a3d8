/*
 * Checks how a media sample from the memory allocator keeps its times, flags, length, attached
 * media type and IMediaSample2 properties. The fixture commits an allocator with a single buffer,
 * so recycling the sample hands the same one back and shows which state is cleared between uses.
 * Setters are checked through the matching getters, and several tests then force a refusal, by a
 * bad length, a bad record or failed task memory, and read the sample again to see that the
 * earlier state survived.
 */
#include "baseclasses/allocator.h"

#include <gtest/gtest.h>

#include <dshow.h>
#include <stddef.h>
#include <string.h>

#include "baseclasses/media_type.h"
#include "tests/baseclasses/task_memory_fault.h"

namespace {

// Bytes requested for the buffer. It is also the actual length a sample reports when it comes
// fresh from GetBuffer, and the largest length it accepts.
const LONG kSampleSize = 200;

// One committed single-sample allocator; each test holds its sample.
class MediaSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kit objects are created with no reference, so this CComRef holds the first one and keeps the
    // allocator alive.
    m_allocator = CComRef<IMemAllocator>(
        static_cast<CMemAllocator*>(CMemAllocator::CreateInstance(NULL, NULL)));
    // One buffer of 200 bytes, alignment 1, no prefix. The calls below must keep their order:
    // properties are set before Commit, and GetBuffer delivers only from a committed allocator.
    ALLOCATOR_PROPERTIES request = {1, kSampleSize, 1, 0};
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(S_OK, m_allocator->SetProperties(&request, &actual));
    ASSERT_EQ(S_OK, m_allocator->Commit());
    ASSERT_EQ(S_OK, m_allocator->GetBuffer(&m_sample, NULL, NULL, 0));
  }
  void TearDown() override {
    // The sample goes back first, so that no buffer is outstanding when the allocator is
    // decommitted.
    m_sample.Release();
    if (m_allocator) m_allocator->Decommit();
  }
  // Returns the sample and takes it out again (the allocator has only this one).
  void Recycle() {
    m_sample.Release();
    // With AM_GBF_NOWAIT, a reference to the sample still held elsewhere makes this call fail at
    // once; without the flag it would wait for a buffer that nobody returns.
    ASSERT_EQ(S_OK, m_allocator->GetBuffer(&m_sample, NULL, NULL, AM_GBF_NOWAIT));
  }
  CComRef<IMediaSample2> Sample2() {
    CComRef<IMediaSample2> sample2;
    EXPECT_EQ(S_OK, m_sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)));
    return sample2;
  }
  // The format block is 16 arbitrary bytes, not a real video header, because the tests only copy
  // and compare it. Each call builds an equal value, so the function also supplies the expected
  // value in comparisons.
  static CMediaType VideoType() {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB32);
    mt.SetFormatType(&FORMAT_VideoInfo);
    BYTE format[16] = {7, 7, 7};
    mt.SetFormat(format, sizeof(format));
    return mt;
  }

  CComRef<IMemAllocator> m_allocator;
  CComRef<IMediaSample> m_sample;
};

struct TimeCase {
  const char* name;
  bool bStart;
  bool bStop;
  HRESULT hrGet;
  // Compared only when hrGet is a success code; the 0 in the failing rows is never looked at.
  REFERENCE_TIME expectedStop;
};

class MediaSampleTimeTest : public MediaSampleTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(MediaSampleTimeTest, GetTimeReportsWhatWasSet) {
  const TimeCase& c = GetParam();
  REFERENCE_TIME start = 1000;
  REFERENCE_TIME stop = 5000;
  ASSERT_EQ(S_OK, m_sample->SetTime(c.bStart ? &start : NULL, c.bStop ? &stop : NULL));
  REFERENCE_TIME gotStart = -1;
  REFERENCE_TIME gotStop = -1;
  EXPECT_EQ(c.hrGet, m_sample->GetTime(&gotStart, &gotStop));
  // VFW_S_NO_STOP_TIME is a success code too, so the StartOnly case also has both of its times
  // compared.
  if (SUCCEEDED(c.hrGet)) {
    EXPECT_EQ(start, gotStart);
    EXPECT_EQ(c.expectedStop, gotStop);
  }
}

// With a start of 1000 and no stop, GetTime reports 1000 + 1 = 1001 as the stop. A stop without a
// start counts as no time at all.
INSTANTIATE_TEST_SUITE_P(Times, MediaSampleTimeTest,
                         ::testing::Values(TimeCase{"Both", true, true, S_OK, 5000},
                                           TimeCase{"StartOnly", true, false, VFW_S_NO_STOP_TIME, 1001},
                                           TimeCase{"None", false, false, VFW_E_SAMPLE_TIME_NOT_SET, 0},
                                           TimeCase{"StopWithoutStart", false, true, VFW_E_SAMPLE_TIME_NOT_SET, 0}),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

TEST_F(MediaSampleTest, FlagsMediaTimesAndLengthAreResetWhenTheSampleIsReused) {
  REFERENCE_TIME start = 10, stop = 20;
  LONGLONG mediaStart = 3, mediaStop = 4;
  ASSERT_EQ(S_OK, m_sample->SetTime(&start, &stop));
  ASSERT_EQ(S_OK, m_sample->SetMediaTime(&mediaStart, &mediaStop));
  ASSERT_EQ(S_OK, m_sample->SetSyncPoint(TRUE));
  ASSERT_EQ(S_OK, m_sample->SetPreroll(TRUE));
  ASSERT_EQ(S_OK, m_sample->SetDiscontinuity(TRUE));
  ASSERT_EQ(S_OK, m_sample->SetActualDataLength(17));
  EXPECT_EQ(S_OK, m_sample->IsSyncPoint());
  EXPECT_EQ(S_OK, m_sample->IsPreroll());
  EXPECT_EQ(S_OK, m_sample->IsDiscontinuity());
  LONGLONG gotStart = 0, gotStop = 0;
  EXPECT_EQ(S_OK, m_sample->GetMediaTime(&gotStart, &gotStop));
  EXPECT_EQ(3, gotStart);
  EXPECT_EQ(4, gotStop);
  EXPECT_EQ(17, m_sample->GetActualDataLength());

  // Everything set above must be gone after this, or one frame's flags and times would leak into
  // the next. The length goes from 17 back to the full 200.
  Recycle();
  EXPECT_EQ(S_FALSE, m_sample->IsSyncPoint());
  EXPECT_EQ(S_FALSE, m_sample->IsPreroll());
  EXPECT_EQ(S_FALSE, m_sample->IsDiscontinuity());
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, m_sample->GetTime(&start, &stop));
  EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, m_sample->GetMediaTime(&gotStart, &gotStop));
  EXPECT_EQ(kSampleSize, m_sample->GetActualDataLength());

  ASSERT_EQ(S_OK, m_sample->SetSyncPoint(TRUE));
  ASSERT_EQ(S_OK, m_sample->SetSyncPoint(FALSE));
  EXPECT_EQ(S_FALSE, m_sample->IsSyncPoint());
}

TEST_F(MediaSampleTest, ActualDataLengthStaysWithinTheBuffer) {
  const struct {
    LONG lLength;
    HRESULT hr;
  } kCases[] = {{0, S_OK}, {kSampleSize, S_OK}, {kSampleSize + 1, VFW_E_BUFFER_OVERFLOW}, {-1, VFW_E_BUFFER_OVERFLOW}};
  for (const auto& c : kCases) {
    // Restores a known length before each case, so a refused value can be told from a stored one:
    // setting 201 fails and the length still reads 5.
    ASSERT_EQ(S_OK, m_sample->SetActualDataLength(5));
    EXPECT_EQ(c.hr, m_sample->SetActualDataLength(c.lLength)) << c.lLength;
    EXPECT_EQ(SUCCEEDED(c.hr) ? c.lLength : 5, m_sample->GetActualDataLength()) << c.lLength;
  }
}

TEST_F(MediaSampleTest, CarriesAMediaTypeForADynamicFormatChange) {
  // A non-null dummy that is never dereferenced; it proves that GetMediaType itself writes NULL
  // when no change is attached.
  AM_MEDIA_TYPE* pmt = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(S_FALSE, m_sample->GetMediaType(&pmt)) << "no change attached";
  EXPECT_EQ(nullptr, pmt);
  EXPECT_EQ(E_POINTER, m_sample->GetMediaType(NULL));

  CMediaType changed = VideoType();
  ASSERT_EQ(S_OK, m_sample->SetMediaType(&changed));
  changed.SetSubtype(&MEDIASUBTYPE_RGB24);  // the sample kept a copy of its own
  ASSERT_EQ(S_OK, m_sample->GetMediaType(&pmt));
  ASSERT_NE(nullptr, pmt);
  EXPECT_TRUE(CMediaType(*pmt) == VideoType());
  // GetMediaType hands the caller a copy to free, whereas props.pMediaType below belongs to the
  // sample and must not be freed here.
  DeleteMediaType(pmt);

  // IMediaSample2 shows the change in its flags and points at the sample's own copy.
  AM_SAMPLE2_PROPERTIES props;
  ASSERT_EQ(S_OK, Sample2()->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)));
  EXPECT_NE(0u, props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
  ASSERT_NE(nullptr, props.pMediaType);
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, props.pMediaType->subtype));

  Recycle();
  EXPECT_EQ(S_FALSE, m_sample->GetMediaType(&pmt)) << "a reused sample carries no change";

  ASSERT_EQ(S_OK, m_sample->SetMediaType(&changed));
  // Passing NULL detaches the type, so the sample again reports no change.
  ASSERT_EQ(S_OK, m_sample->SetMediaType(NULL));
  EXPECT_EQ(S_FALSE, m_sample->GetMediaType(&pmt));
}

TEST_F(MediaSampleTest, MediaTypeOutOfMemoryKeepsThePreviousType) {
  CMediaType first = VideoType();
  ASSERT_EQ(S_OK, m_sample->SetMediaType(&first));
  CMediaType second = VideoType();
  second.SetSubtype(&MEDIASUBTYPE_YUY2);
  AM_MEDIA_TYPE* pmt = NULL;
  {
    // The fault covers this block only, since the GetMediaType call after it has to allocate its
    // copy. The replacement fails, and the sample must still carry RGB32 rather than nothing.
    CTaskMemoryFault fault;
    EXPECT_EQ(E_OUTOFMEMORY, m_sample->SetMediaType(&second));
  }
  ASSERT_EQ(S_OK, m_sample->GetMediaType(&pmt));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, pmt->subtype));
  DeleteMediaType(pmt);
  {
    CTaskMemoryFault fault;
    pmt = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(E_OUTOFMEMORY, m_sample->GetMediaType(&pmt));
    EXPECT_EQ(nullptr, pmt);
  }
}

TEST_F(MediaSampleTest, PropertiesRecordRoundTripsAndRefusesWhatTheHolderCannotChange) {
  CComRef<IMediaSample2> sample2 = Sample2();
  AM_SAMPLE2_PROPERTIES props;
  ASSERT_EQ(S_OK, sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)));
  EXPECT_EQ(sizeof(props), props.cbData);
  BYTE* pData = NULL;
  m_sample->GetPointer(&pData);
  EXPECT_EQ(pData, props.pbBuffer);
  EXPECT_EQ(kSampleSize, props.cbBuffer);

  // The two valid flags go with tStart and tStop: they make the sample report these times through
  // GetTime.
  props.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  props.tStart = 100;
  props.tStop = 200;
  props.lActual = 50;
  ASSERT_EQ(S_OK, sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)));
  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(S_OK, m_sample->GetTime(&start, &stop));
  EXPECT_EQ(100, start);
  EXPECT_EQ(200, stop);
  EXPECT_EQ(S_OK, m_sample->IsSyncPoint());
  EXPECT_EQ(50, m_sample->GetActualDataLength());

  // A leading part of the record sets only the fields it covers.
  AM_SAMPLE2_PROPERTIES head = props;
  // The record given ends just before lActual, so the flags are covered while the length and the
  // times are not.
  head.cbData = offsetof(AM_SAMPLE2_PROPERTIES, lActual);
  head.dwSampleFlags = 0;
  head.lActual = 9999;  // beyond the part given: ignored
  ASSERT_EQ(S_OK, sample2->SetProperties(head.cbData, reinterpret_cast<BYTE*>(&head)));
  EXPECT_EQ(S_FALSE, m_sample->IsSyncPoint());
  EXPECT_EQ(50, m_sample->GetActualDataLength());
  // Puts the full record back. The short one cleared the time flags along with the sync point, and
  // the loop below expects GetTime to succeed with a start of 100.
  ASSERT_EQ(S_OK, sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)));

  struct BadCase {
    const char* name;
    void (*spoil)(AM_SAMPLE2_PROPERTIES*);
    HRESULT hr;
  };
  const BadCase kBad[] = {
      {"MovedBuffer", [](AM_SAMPLE2_PROPERTIES* p) { p->pbBuffer += 1; }, E_INVALIDARG},
      {"ResizedBuffer", [](AM_SAMPLE2_PROPERTIES* p) { p->cbBuffer += 1; }, E_INVALIDARG},
      {"LengthBeyondBuffer", [](AM_SAMPLE2_PROPERTIES* p) { p->lActual = kSampleSize + 1; }, VFW_E_BUFFER_OVERFLOW},
      {"WrongRecordSize", [](AM_SAMPLE2_PROPERTIES* p) { p->cbData = 8; }, E_INVALIDARG},
  };
  for (const BadCase& bad : kBad) {
    AM_SAMPLE2_PROPERTIES spoiled = props;
    // Each bad record also carries a new start time. Reading 100 afterwards shows that the whole
    // record was checked before any field was stored.
    spoiled.tStart = 7777;
    bad.spoil(&spoiled);
    EXPECT_EQ(bad.hr, sample2->SetProperties(sizeof(spoiled), reinterpret_cast<BYTE*>(&spoiled))) << bad.name;
    EXPECT_EQ(S_OK, m_sample->GetTime(&start, &stop));
    EXPECT_EQ(100, start) << bad.name << ": a refused record changes nothing";
  }
  EXPECT_EQ(E_POINTER, sample2->GetProperties(sizeof(props), NULL));
  EXPECT_EQ(E_INVALIDARG, sample2->SetProperties(sizeof(props) + 4, reinterpret_cast<BYTE*>(&props)));
}

}  // namespace
