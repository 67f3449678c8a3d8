/*
 * Checks who owns the format block and the pUnk reference of a media type when it is copied,
 * assigned, freed or fails to copy, and how two types compare. A reference-counting IUnknown shows
 * each reference taken and given back, while an injected task memory fault makes chosen
 * allocations fail. Whole-type copies that fail leave an empty target, but format buffer
 * operations that fail leave the type as it was. The comparison tests run one table of types
 * against a fully specified reference type.
 */
#include "baseclasses/media_type.h"

#include <gtest/gtest.h>

#include <dshow.h>
#include <string.h>

#include <vector>

#include "tests/baseclasses/kit_test_support.h"
#include "tests/baseclasses/task_memory_fault.h"

namespace {

const BYTE kFormatBytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// A video type with a 10-byte format block and a counted pUnk.
CMediaType TypeWithBlockAndUnk(IUnknown* pUnk) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB32);
  mt.SetFormatType(&FORMAT_VideoInfo);
  EXPECT_TRUE(mt.SetFormat(const_cast<BYTE*>(kFormatBytes), sizeof(kFormatBytes)));
  // The field is assigned directly, so the reference has to be added by hand; the CMediaType
  // releases it when it is destroyed.
  mt.pUnk = pUnk;
  if (pUnk) pUnk->AddRef();
  return mt;
}

// Covers the parts of a media type that own something. The length must be zero along with the
// pointer, or the type would claim a block it does not have.
void ExpectOwnsNothing(const AM_MEDIA_TYPE& mt) {
  EXPECT_EQ(0u, mt.cbFormat);
  EXPECT_EQ(nullptr, mt.pbFormat);
  EXPECT_EQ(nullptr, mt.pUnk);
}

}  // namespace

TEST(MediaTypeHelpersTest, CopyIsDeepAndFreeingGivesBackWhatTheCopyTook) {
  CCountedUnknown unk;
  {
    CMediaType source = TypeWithBlockAndUnk(&unk);
    EXPECT_EQ(1, unk.Count());

    // Left uninitialised on purpose: CopyMediaType fills raw storage and must not try to free what
    // was there.
    AM_MEDIA_TYPE copy;
    ASSERT_EQ(S_OK, CopyMediaType(&copy, &source));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, copy.subtype));
    ASSERT_EQ(sizeof(kFormatBytes), copy.cbFormat);
    EXPECT_NE(source.pbFormat, copy.pbFormat) << "the copy has a block of its own";
    EXPECT_EQ(0, memcmp(kFormatBytes, copy.pbFormat, sizeof(kFormatBytes)));
    EXPECT_EQ(2, unk.Count());
    // Frees the block and the reference but not the structure, which is on the stack here.
    // DeleteMediaType below also frees the structure that CreateMediaType allocated.
    FreeMediaType(copy);
    ExpectOwnsNothing(copy);
    EXPECT_EQ(1, unk.Count());

    AM_MEDIA_TYPE* pCreated = CreateMediaType(&source);
    ASSERT_NE(nullptr, pCreated);
    // The temporary CMediaType takes its own reference and drops it at the end of this statement,
    // so the count below is 2: source and pCreated.
    EXPECT_TRUE(CMediaType(*pCreated) == source);
    EXPECT_EQ(2, unk.Count());
    DeleteMediaType(pCreated);
    EXPECT_EQ(1, unk.Count());
    DeleteMediaType(NULL);

    CMediaType assigned;
    assigned = source;
    EXPECT_TRUE(assigned == source);
    // An assignment that freed the old content before copying would lose the block here. The count
    // stays at 2, one each for source and assigned.
    assigned = assigned;  // assigning to itself keeps it
    EXPECT_TRUE(assigned == source);
    EXPECT_EQ(2, unk.Count());
  }
  EXPECT_EQ(0, unk.Count()) << "every CMediaType released its pUnk";
}

TEST(MediaTypeHelpersTest, RejectsNullArgumentsAndCopiesALengthWithoutBlockAsNoBlock) {
  AM_MEDIA_TYPE mt;
  memset(&mt, 0, sizeof(mt));
  EXPECT_EQ(E_POINTER, CopyMediaType(NULL, &mt));
  EXPECT_EQ(E_POINTER, CopyMediaType(&mt, NULL));
  EXPECT_EQ(nullptr, CreateMediaType(NULL));

  AM_MEDIA_TYPE broken;
  memset(&broken, 0, sizeof(broken));
  broken.majortype = MEDIATYPE_Video;
  broken.cbFormat = 88;  // says there is a block, has none
  AM_MEDIA_TYPE copy;
  // The copy succeeds but its length becomes 0, so later readers of the copy are not led to a
  // block that is not there.
  ASSERT_EQ(S_OK, CopyMediaType(&copy, &broken));
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, copy.majortype));
  ExpectOwnsNothing(copy);
}

// Which allocation fails: the structure (CreateMediaType's first) or the format block.
struct CopyFailureCase {
  const char* name;
  // Allocations let through before one fails: 0 fails the structure, 1 lets the structure succeed
  // and fails the format block.
  int cSkip;
};

class MediaTypeCopyFailureTest : public ::testing::TestWithParam<CopyFailureCase> {};

TEST_P(MediaTypeCopyFailureTest, CreateMediaTypeGivesNullAndKeepsNoReference) {
  CCountedUnknown unk;
  CMediaType source = TypeWithBlockAndUnk(&unk);
  // Installed after source is built, because building it allocates a format block as well.
  CTaskMemoryFault fault(GetParam().cSkip);
  ASSERT_TRUE(fault.Installed());
  EXPECT_EQ(nullptr, CreateMediaType(&source));
  EXPECT_TRUE(fault.Fired());
  // Only the reference held by source remains, whichever allocation failed.
  EXPECT_EQ(1, unk.Count());
}

INSTANTIATE_TEST_SUITE_P(EachAllocation, MediaTypeCopyFailureTest,
                         ::testing::Values(CopyFailureCase{"Structure", 0}, CopyFailureCase{"FormatBlock", 1}),
                         [](const ::testing::TestParamInfo<CopyFailureCase>& info) { return info.param.name; });

TEST(MediaTypeOutOfMemoryTest, FailedCopyLeavesTheTargetEmptyNeverHalfCopied) {
  CCountedUnknown unk;
  CCountedUnknown previousUnk;
  CMediaType source = TypeWithBlockAndUnk(&unk);
  {
    AM_MEDIA_TYPE target;
    CTaskMemoryFault fault;
    EXPECT_EQ(E_OUTOFMEMORY, CopyMediaType(&target, &source));
    ExpectOwnsNothing(target);
    EXPECT_EQ(1, unk.Count());
  }
  {
    // Unlike the raw structure above, this target already owns a block and a reference. Set gives
    // both up even though the copy fails, so the old type is not kept.
    CMediaType target = TypeWithBlockAndUnk(&previousUnk);
    CTaskMemoryFault fault;
    EXPECT_EQ(E_OUTOFMEMORY, target.Set(source));
    EXPECT_FALSE(target.IsValid());
    ExpectOwnsNothing(target);
    EXPECT_EQ(0, previousUnk.Count()) << "what the target held before is released";
    EXPECT_EQ(1, unk.Count());
  }
  {
    HRESULT hr = S_OK;
    CTaskMemoryFault fault;
    // A constructor has no return value, so the failure is reported through hr and the object is
    // left empty.
    CMediaType constructed(source, &hr);
    EXPECT_EQ(E_OUTOFMEMORY, hr);
    EXPECT_FALSE(constructed.IsValid());
    ExpectOwnsNothing(constructed);
  }
  EXPECT_EQ(1, unk.Count());
}

TEST(CMediaTypeTest, FormatBufferOperationsKeepTheTypeWhenTheyFail) {
  CMediaType mt(&MEDIATYPE_Video);
  EXPECT_TRUE(mt.SetFormat(const_cast<BYTE*>(kFormatBytes), sizeof(kFormatBytes)));
  EXPECT_FALSE(mt.SetFormat(NULL, 4)) << "a length with no bytes to copy";

  // Growing from 10 to 20 bytes keeps the first 10; the test assumes nothing about the rest.
  BYTE* pGrown = mt.ReallocFormatBuffer(20);
  ASSERT_NE(nullptr, pGrown);
  EXPECT_EQ(20u, mt.FormatLength());
  EXPECT_EQ(0, memcmp(kFormatBytes, pGrown, sizeof(kFormatBytes))) << "realloc keeps the bytes";
  EXPECT_EQ(pGrown, mt.AllocFormatBuffer(20)) << "same size: the block is reused";

  {
    CTaskMemoryFault fault;
    // The size must differ from the current 20 bytes, because a request for the same size reuses
    // the block and would never reach the fault.
    EXPECT_EQ(nullptr, mt.AllocFormatBuffer(40));
  }
  {
    CTaskMemoryFault fault;
    EXPECT_EQ(nullptr, mt.ReallocFormatBuffer(40));
  }
  {
    CTaskMemoryFault fault;
    // Shorter data needs a new block too, so even going from 20 to 5 bytes can fail, and must then
    // leave the old block in place.
    EXPECT_FALSE(mt.SetFormat(const_cast<BYTE*>(kFormatBytes), 5));
  }
  EXPECT_EQ(pGrown, mt.Format());
  EXPECT_EQ(20u, mt.FormatLength());

  mt.ResetFormatBuffer();
  EXPECT_EQ(nullptr, mt.Format());
  EXPECT_EQ(0u, mt.FormatLength());
}

TEST(CMediaTypeTest, InitialStateAndSampleSize) {
  CMediaType mt;
  EXPECT_FALSE(mt.IsValid());
  EXPECT_TRUE(mt.IsFixedSize());
  EXPECT_EQ(1u, mt.GetSampleSize());
  EXPECT_FALSE(mt.IsTemporalCompressed());
  mt.SetSampleSize(4096);
  EXPECT_EQ(4096u, mt.GetSampleSize());
  // Size 0 is what switches the type to variable-size samples; there is no separate setter call
  // here.
  mt.SetSampleSize(0);
  EXPECT_FALSE(mt.IsFixedSize());
  EXPECT_EQ(0u, mt.GetSampleSize()) << "variable-size samples have no size";
}

namespace {

struct TypeParts {
  const GUID* pMajor;
  const GUID* pSub;
  const GUID* pFormat;
  std::vector<BYTE> format;
};

CMediaType Build(const TypeParts& parts) {
  CMediaType mt;
  mt.SetType(parts.pMajor);
  mt.SetSubtype(parts.pSub);
  mt.SetFormatType(parts.pFormat);
  // Without bytes SetFormat is not called, so the type has a format type but no block, as the
  // FormatTypeWithoutItsBlock case needs.
  if (!parts.format.empty()) {
    mt.SetFormat(const_cast<BYTE*>(parts.format.data()), static_cast<ULONG>(parts.format.size()));
  }
  return mt;
}

const TypeParts kFull = {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo, {1, 2, 3, 4}};

struct ComparisonCase {
  const char* name;
  TypeParts other;
  bool bEqual;             // other == kFull
  bool bMatchesPartial;    // kFull.MatchesPartial(other)
  bool bPartiallySpecified;  // other.IsPartiallySpecified()
};

class MediaTypeComparisonTest : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(MediaTypeComparisonTest, EqualityPartialMatchAndPartialSpecification) {
  const ComparisonCase& c = GetParam();
  const CMediaType full = Build(kFull);
  const CMediaType other = Build(c.other);
  EXPECT_EQ(c.bEqual, full == other);
  EXPECT_EQ(!c.bEqual, full != other);
  // The argument is the pattern: GUID_NULL in other stands for anything, while full has to supply
  // every part that other names.
  EXPECT_EQ(c.bMatchesPartial, full.MatchesPartial(&other) != FALSE);
  EXPECT_EQ(c.bPartiallySpecified, other.IsPartiallySpecified() != FALSE);
}

// Partial matching and partial specification are separate questions. AnySubtype matches through
// its null subtype yet does not count as partially specified, because its major type and format
// type are both given. FormatTypeWithoutItsBlock fails to match: once a format type is named the
// blocks are compared too, here 0 bytes against 4. WrongSubtypeOnly is partially specified, but
// the one part it names, RGB24, differs from YUY2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaTypeComparisonTest,
    ::testing::Values(
        ComparisonCase{"Same", kFull, true, true, false},
        ComparisonCase{"OtherSubtype", {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12, &FORMAT_VideoInfo, {1, 2, 3, 4}}, false, false, false},
        ComparisonCase{"OtherMajor", {&MEDIATYPE_Audio, &MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo, {1, 2, 3, 4}}, false, false, false},
        ComparisonCase{"OtherFormatType", {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo2, {1, 2, 3, 4}}, false, false, false},
        ComparisonCase{"OtherFormatBytes", {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo, {1, 2, 3, 5}}, false, false, false},
        ComparisonCase{"ShorterFormat", {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo, {1, 2, 3}}, false, false, false},
        ComparisonCase{"MajorOnly", {&MEDIATYPE_Video, &GUID_NULL, &GUID_NULL, {}}, false, true, true},
        ComparisonCase{"NothingSpecified", {&GUID_NULL, &GUID_NULL, &GUID_NULL, {}}, false, true, true},
        ComparisonCase{"AnySubtype", {&MEDIATYPE_Video, &GUID_NULL, &FORMAT_VideoInfo, {1, 2, 3, 4}}, false, true, false},
        ComparisonCase{"FormatTypeWithoutItsBlock", {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo, {}}, false, false, false},
        ComparisonCase{"SubtypeOnly", {&GUID_NULL, &MEDIASUBTYPE_YUY2, &GUID_NULL, {}}, false, true, true},
        ComparisonCase{"WrongSubtypeOnly", {&GUID_NULL, &MEDIASUBTYPE_RGB24, &GUID_NULL, {}}, false, false, true}),
    [](const ::testing::TestParamInfo<ComparisonCase>& info) { return info.param.name; });

}  // namespace
